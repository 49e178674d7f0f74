import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';

import { Overlay } from './Overlay';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Overlay />
  </StrictMode>,
);
