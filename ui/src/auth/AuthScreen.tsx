// Sign-in and registration against the account service.
import { useId, useState, type FormEvent, type ReactNode } from 'react';

import { auth, getMe, login, register, WEBSITE_URL, type SignIn, type UserRecord } from '../account';
import { openUrl } from '../bridge';
import { HelpFooter } from './HelpFooter';
import { hostName, registerErrors, type FieldErrors } from './authRules';
import './auth.css';

const kConnectError = 'Could not connect. Check your internet and try again.';

type Mode = 'login' | 'register';

function Field(props: {
  label: string;
  type: string;
  value: string;
  placeholder: string;
  autoComplete: string;
  error?: string;
  onChange(value: string): void;
}) {
  const id = useId();
  return (
    <div className="auth-field">
      <label htmlFor={id}>{props.label}</label>
      <input
        id={id}
        type={props.type}
        value={props.value}
        placeholder={props.placeholder}
        autoComplete={props.autoComplete}
        aria-invalid={props.error ? true : undefined}
        aria-describedby={props.error ? `${id}-error` : undefined}
        onChange={(event) => props.onChange(event.target.value)}
      />
      {props.error && (
        <p className="auth-field-error" id={`${id}-error`}>
          {props.error}
        </p>
      )}
    </div>
  );
}

export function AuthScreen({ onSignedIn }: { onSignedIn(user: UserRecord): void }) {
  const [mode, setMode] = useState<Mode>('login');
  const [name, setName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [banner, setBanner] = useState<string | null>(null);
  const [fieldErrors, setFieldErrors] = useState<FieldErrors>({});
  const [busy, setBusy] = useState(false);

  const switchMode = (next: Mode) => {
    setMode(next);
    setBanner(null);
    setFieldErrors({});
    setPassword('');
    setConfirmation('');
  };

  // Stores the sign-in, then confirms it with /me before the main view opens.
  const finish = async (data: SignIn, profileError: string) => {
    await auth.save(data.token, data.userId, data.name, data.email);
    const me = await getMe();
    if (!me.success || !me.data) {
      setBanner(profileError);
      return;
    }
    onSignedIn(me.data);
  };

  const submitLogin = async () => {
    if (!email.trim() || !password) {
      setBanner('Please enter your email and password.');
      return;
    }
    setBusy(true);
    try {
      const reply = await login(email.trim(), password);
      if (!reply.success || !reply.data) {
        setBanner(reply.message || 'Invalid email or password.');
        return;
      }
      await finish(reply.data, 'Could not load your profile. Please try again.');
    } catch {
      setBanner(kConnectError);
    } finally {
      setBusy(false);
    }
  };

  const submitRegister = async () => {
    const errors = registerErrors({ name, email, password, confirmation });
    if (Object.keys(errors).length > 0) {
      setFieldErrors(errors);
      return;
    }
    setBusy(true);
    try {
      const reply = await register(name.trim(), email.trim(), password, confirmation);
      if (!reply.success || !reply.data) {
        const message = reply.message ?? '';
        if (message.toLowerCase().includes('email')) setFieldErrors({ email: message });
        else setBanner(message || 'Sign up failed. Please try again.');
        return;
      }
      await finish(reply.data, 'Could not load your profile.');
    } catch {
      setBanner(kConnectError);
    } finally {
      setBusy(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setBanner(null);
    setFieldErrors({});
    void (mode === 'login' ? submitLogin() : submitRegister());
  };

  let switchLine: ReactNode;
  if (mode === 'login') {
    switchLine = (
      <>
        Don&apos;t have an account?{' '}
        <button type="button" className="auth-link" onClick={() => switchMode('register')}>
          Sign up free
        </button>
      </>
    );
  } else {
    switchLine = (
      <>
        Already have an account?{' '}
        <button type="button" className="auth-link" onClick={() => switchMode('login')}>
          Sign in
        </button>
      </>
    );
  }

  return (
    <div className="auth-screen">
      <div className="auth-body vl-fade-in">
        <header className="auth-top">
          <img src="/logo.svg" alt="Voxalune" height={28} />
          <p className="auth-tagline">Voice-to-text, 100% offline</p>
          <h1>{mode === 'login' ? 'Welcome back' : 'Create your account'}</h1>
          {mode === 'login' && <p className="auth-sub">Sign in to continue to Voxalune.</p>}
        </header>

        {banner && (
          <div className="auth-banner" role="alert">
            {banner}
          </div>
        )}

        <form className="auth-form" onSubmit={submit} noValidate>
          {mode === 'register' && (
            <Field label="Name" type="text" value={name} placeholder="Rona Kells" autoComplete="name" error={fieldErrors.name} onChange={setName} />
          )}
          <Field
            label="Email"
            type="email"
            value={email}
            placeholder="you@example.com"
            autoComplete="email"
            error={fieldErrors.email}
            onChange={setEmail}
          />
          <Field
            label="Password"
            type="password"
            value={password}
            placeholder={mode === 'login' ? '••••••••' : 'At least 8 characters'}
            autoComplete={mode === 'login' ? 'current-password' : 'new-password'}
            error={fieldErrors.password}
            onChange={setPassword}
          />
          {mode === 'register' && (
            <Field
              label="Confirm Password"
              type="password"
              value={confirmation}
              placeholder="Repeat password"
              autoComplete="new-password"
              error={fieldErrors.confirmation}
              onChange={setConfirmation}
            />
          )}
          <button type="submit" className="auth-submit" disabled={busy}>
            {mode === 'login' ? (busy ? 'Signing in…' : 'Sign In') : busy ? 'Creating account…' : 'Create Account'}
          </button>
        </form>

        <p className="auth-switch">{switchLine}</p>
        <p className="auth-privacy">
          <a
            href={WEBSITE_URL}
            onClick={(event) => {
              event.preventDefault();
              void openUrl(WEBSITE_URL);
            }}
          >
            {hostName(WEBSITE_URL)}
          </a>
          {' · '}Your voice never leaves your device
        </p>
      </div>
      <HelpFooter />
    </div>
  );
}
