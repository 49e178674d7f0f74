// The Account tab's "Profile": the photo and its upload, the name and e-mail and their save.
import { useEffect, useRef, useState, type ChangeEvent, type FormEvent } from 'react';

import { getMe, updateProfile, uploadAvatar } from '../account';
import { usePage } from '../shared/PageContext';
import { Spinner } from '../shared/Spinner';
import { Avatar, initialOf } from './Avatar';

export const AVATAR_TYPES = 'image/jpeg,image/png,image/gif,image/webp';

type Result = { ok: boolean; text: string } | null;

export function ProfileEditor() {
  const { user, setUser } = usePage();
  const [name, setName] = useState(user?.name ?? '');
  const [email, setEmail] = useState(user?.email ?? '');
  const [result, setResult] = useState<Result>(null);
  const [saving, setSaving] = useState(false);
  const photo = useChosenPhoto();
  const [uploading, setUploading] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  // The user record as the service now has it; a failure to read it leaves the page's copy.
  const refreshUser = async () => {
    try {
      const me = await getMe();
      if (me.success && me.data) setUser(me.data);
    } catch {
      // The change itself went through; the page keeps what it has.
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const newName = name.trim();
    const newEmail = email.trim();
    if (!newName && !newEmail) return;
    setSaving(true);
    try {
      const reply = await updateProfile(newName, newEmail);
      if (reply.success) {
        setResult({ ok: true, text: 'Profile updated.' });
        await refreshUser();
      } else {
        setResult({ ok: false, text: reply.message || 'Could not update profile.' });
      }
    } catch {
      setResult({ ok: false, text: 'Connection error.' });
    } finally {
      setSaving(false);
    }
  };

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = '';
    if (!file) return;
    photo.show(file);
    setUploading(true);
    try {
      const reply = await uploadAvatar(file, file.name);
      if (reply.success) {
        if (user) setUser({ ...user, avatar: reply.data?.avatar ?? null });
        setResult({ ok: true, text: 'Avatar updated.' });
        await refreshUser();
      } else {
        setResult({ ok: false, text: reply.message || 'Upload failed.' });
      }
    } catch {
      setResult({ ok: false, text: 'Upload failed.' });
    } finally {
      setUploading(false);
    }
  };

  return (
    <form className="account-profile-editor" onSubmit={save}>
      <h3 className="account-heading">EDIT PROFILE</h3>
      <div className="account-card account-photo">
        <Avatar src={photo.url ?? user?.avatar} initial={initialOf(user?.name, user?.email)} size={72}>
          {uploading && (
            <div className="account-avatar-busy">
              <Spinner size={28} />
            </div>
          )}
        </Avatar>
        <button type="button" className="account-button" disabled={uploading} onClick={() => fileInput.current?.click()}>
          Change Photo
        </button>
        <input ref={fileInput} type="file" accept={AVATAR_TYPES} aria-label="Photo to upload" hidden onChange={upload} />
      </div>

      <label className="account-field">
        <span>DISPLAY NAME</span>
        <input type="text" placeholder="Your name" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="account-field">
        <span>EMAIL ADDRESS</span>
        <input type="email" placeholder="you@example.com" value={email} onChange={(e) => setEmail(e.target.value)} />
      </label>

      {result && (
        <p className={result.ok ? 'account-result ok' : 'account-result failed'} role="status">
          {result.ok ? '✓ ' : '✕ '}
          {result.text}
        </p>
      )}
      <button type="submit" className="account-save" disabled={saving}>
        {saving ? (
          <>
            <Spinner size={14} /> Saving…
          </>
        ) : (
          'Save Changes'
        )}
      </button>
    </form>
  );
}

// The picture just chosen, shown from the local file until the editor closes.
function useChosenPhoto(): { url: string | null; show(file: File): void } {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(
    () => () => {
      if (url) URL.revokeObjectURL(url);
    },
    [url],
  );
  return { url, show: (file) => setUrl(URL.createObjectURL(file)) };
}
