import { SUPPORT_EMAIL, WEBSITE_URL } from '../account';
import { openUrl } from '../bridge';

// Under the sign-in screen and the checking view: the support address and the live chat.
export function HelpFooter() {
  return (
    <footer className="help-footer">
      <p className="help-footer-title">Need help?</p>
      <p>
        Email{' '}
        <a
          href={`mailto:${SUPPORT_EMAIL}`}
          onClick={(event) => {
            event.preventDefault();
            void openUrl(`mailto:${SUPPORT_EMAIL}`);
          }}
        >
          {SUPPORT_EMAIL}
        </a>{' '}
        or{' '}
        <a
          href={`${WEBSITE_URL}/#live-chat`}
          onClick={(event) => {
            event.preventDefault();
            void openUrl(`${WEBSITE_URL}/#live-chat`);
          }}
        >
          live chat
        </a>
      </p>
    </footer>
  );
}
