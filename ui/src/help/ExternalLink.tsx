// A link that opens in the desktop's browser or mail client; a failure to open is ignored.
import type { ReactNode } from 'react';

import { openUrl } from '../bridge';

export function ExternalLink({ href, className, children }: { href: string; className?: string; children: ReactNode }) {
  return (
    <a
      href={href}
      className={className}
      onClick={(event) => {
        event.preventDefault();
        void openUrl(href);
      }}
    >
      {children}
    </a>
  );
}
