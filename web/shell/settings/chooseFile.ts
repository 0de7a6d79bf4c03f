/**
 * Opens the system's file chooser through a file input that is not part of the page and hands the
 * first picked file over. Closing the chooser without a pick calls nothing.
 */
export function chooseFile(accept: string, onPicked: (file: File) => void): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = accept;
  input.addEventListener(
    'change',
    () => {
      const file = input.files?.[0];
      if (file) onPicked(file);
    },
    { once: true },
  );
  input.click();
}

/** The file's text, decoded as UTF-8 (a leading byte-order mark is dropped). */
export function readFileText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error('file could not be read'));
    reader.readAsText(file, 'utf-8');
  });
}
