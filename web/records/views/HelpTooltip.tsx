import { AlertCircle } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { cx, Popover, type PopoverPlacement } from '../../shell/ui';
import './views.css';

const CLOSE_DELAY_MS = 120;

/** "top-end" when the button's right edge lies beyond 66 % of the window's width, else "top-start". */
export function chooseTooltipPlacement(button: HTMLElement | null | undefined): PopoverPlacement {
  if (!button) return 'top-start';
  return button.getBoundingClientRect().right > window.innerWidth * 0.66 ? 'top-end' : 'top-start';
}

export interface HelpTooltipProps {
  text: string;
  className?: string;
  placement?: PopoverPlacement;
}

/** A small "?" that explains an estimate; the pointer may move into the tooltip without closing it. */
export function HelpTooltip({ text, className, placement }: HelpTooltipProps) {
  const [button, setButton] = useState<HTMLButtonElement | null>(null);
  const [open, setOpen] = useState(false);
  const [chosen, setChosen] = useState<PopoverPlacement>('top-start');
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const cancelClose = () => {
    clearTimeout(closeTimer.current);
    closeTimer.current = undefined;
  };
  const scheduleClose = () => {
    cancelClose();
    closeTimer.current = setTimeout(() => {
      closeTimer.current = undefined;
      setOpen(false);
    }, CLOSE_DELAY_MS);
  };
  const show = () => {
    cancelClose();
    if (!placement) setChosen(chooseTooltipPlacement(button));
    setOpen(true);
  };

  useEffect(() => () => clearTimeout(closeTimer.current), []);

  return (
    <>
      <button
        ref={setButton}
        type="button"
        className={cx('vk-help-tooltip', className)}
        aria-label={text}
        onMouseEnter={show}
        onFocus={show}
        onMouseLeave={scheduleClose}
        onBlur={scheduleClose}
      >
        ?
      </button>
      <Popover
        open={open}
        onOpenChange={(next) => {
          if (!next) {
            cancelClose();
            setOpen(false);
          }
        }}
        anchorEl={button}
        placement={placement ?? chosen}
        offset={10}
        viewportPadding={16}
        width={300}
      >
        <div className="vk-help-tooltip__content" onMouseEnter={cancelClose} onMouseLeave={scheduleClose}>
          <AlertCircle size={14} className="vk-tone--amber" aria-hidden="true" />
          <span>{text}</span>
        </div>
      </Popover>
    </>
  );
}
