// Stacking levels of the window's layers, lowest first. Overlays are attached to the body, so the
// one mounted later wins within a level.
export const LAYER = {
  particles: 0,
  titleBar: 9999,
  popover: 9999,
  dialog: 10000,
  interactionLock: 10000,
  lightModal: 10001,
  closeDialog: 10001,
  updateToast: 10002,
} as const;

/** How long a closing overlay stays mounted for its exit transition. */
export const EXIT_MS = 160;
