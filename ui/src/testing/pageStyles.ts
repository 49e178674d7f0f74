// The pages' style sheets for tests that look at what the styles make of a text: the components'
// own style imports stay empty in tests, so these tests put the sheets into the document.
const sheets = import.meta.glob('../**/*.css', { query: '?raw', import: 'default', eager: true }) as Record<string, string>;

// Every style sheet of the pages in the document, until the returned function removes them.
export function installPageStyles(): () => void {
  const style = document.createElement('style');
  style.textContent = Object.values(sheets).join('\n');
  document.head.append(style);
  return () => style.remove();
}

// An element's text as the reader sees it: with the letter case its style gives it.
export function shownText(element: Element): string {
  const text = element.textContent ?? '';
  switch (getComputedStyle(element).textTransform) {
    case 'uppercase':
      return text.toUpperCase();
    case 'lowercase':
      return text.toLowerCase();
    case 'capitalize':
      return text.replace(/(^|\s)(\p{L})/gu, (_, space: string, letter: string) => space + letter.toUpperCase());
    default:
      return text;
  }
}
