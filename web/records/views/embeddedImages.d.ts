/** The image files below web/public, as "/charimg/x.png", listed at build time. */
declare module 'virtual:embedded-images' {
  const files: readonly string[];
  export default files;
}
