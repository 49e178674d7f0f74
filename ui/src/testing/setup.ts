// Every page test: the DOM matchers (toBeInTheDocument, toHaveTextContent, …) and a clean
// document and page storage between tests.
import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';

afterEach(() => {
  cleanup();
  localStorage.clear();
});
