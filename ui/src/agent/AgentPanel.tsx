// The "My Agent" sub-tab: the chat-completion service's credentials and the agent profiles kept
// by the account service.
import { useCallback, useId, useRef, useState, type FormEvent } from 'react';

import { openUrl } from '../bridge';
import { agentApi, fetchProfiles, WEBSITE_URL, type AgentProfile } from '../account';
import { useReadWhenShown } from '../shared/useReadWhenShown';
import { CONFIRMATION_MS, useTimedFlag } from '../shared/useTimedFlag';
import { isDefaultProfile } from './agentRequest';
import { ENDPOINT_KEY, MODEL_KEY, isConfigured, readAgentCredentials, saveAgentCredentials, type AgentCredentials } from './credentials';
import './agent.css';

export const PROFILE_LIMIT = 20;
export const NAME_LIMIT = 50;
export const INSTRUCTION_LIMIT = 5000;
const GUIDE_URL = `${WEBSITE_URL}/blog/dictate-to-ai-by-voice`;

function CredentialsCard() {
  const [credentials, setCredentials] = useState<AgentCredentials>(() => ({
    endpoint: localStorage.getItem(ENDPOINT_KEY) ?? '',
    apiKey: '',
    model: localStorage.getItem(MODEL_KEY) ?? '',
  }));
  const [showKey, setShowKey] = useState(false);
  const [saved, raiseSaved] = useTimedFlag(CONFIRMATION_MS);
  const [saveFailed, setSaveFailed] = useState(false);
  const keyTouched = useRef(false);
  const keyId = useId();

  useReadWhenShown(readAgentCredentials, ({ apiKey }) => {
    // A key typed before the store answered stays as typed.
    if (!keyTouched.current) setCredentials((c) => ({ ...c, apiKey }));
  });

  const change = (field: keyof AgentCredentials) => (value: string) => {
    if (field === 'apiKey') keyTouched.current = true;
    setCredentials((c) => ({ ...c, [field]: value }));
  };

  const save = async () => {
    try {
      await saveAgentCredentials(credentials);
      setSaveFailed(false);
      raiseSaved();
    } catch {
      setSaveFailed(true);
    }
  };

  const configured = isConfigured(credentials);
  return (
    <>
      <p className={`agent-status ${configured ? 'agent-ok' : 'agent-warn'}`} role="status">
        {configured ? 'Agent configured — hold your agent hotkey to activate' : 'Set your API credentials below to activate My Agent'}
      </p>
      <a
        className="agent-guide"
        href={GUIDE_URL}
        onClick={(event) => {
          event.preventDefault();
          void openUrl(GUIDE_URL);
        }}
      >
        New to My Agent? Read the setup guide
      </a>
      <section className="agent-card" aria-labelledby="agent-credentials">
        <h3 id="agent-credentials">API Credentials</h3>
        <p className="agent-note">Stored locally on this device only — never sent to Voxalune servers</p>
        <label className="agent-field">
          Endpoint URL
          <input
            type="url"
            value={credentials.endpoint}
            placeholder="https://api.openai.com/v1"
            onChange={(e) => change('endpoint')(e.target.value)}
          />
        </label>
        <div className="agent-field">
          <label htmlFor={keyId}>API Key</label>
          <span className="agent-key">
            <input
              id={keyId}
              type={showKey ? 'text' : 'password'}
              value={credentials.apiKey}
              placeholder="sk-…"
              autoComplete="off"
              onChange={(e) => change('apiKey')(e.target.value)}
            />
            <button type="button" className="agent-small" onClick={() => setShowKey((s) => !s)}>
              {showKey ? 'Hide' : 'Show'}
            </button>
          </span>
        </div>
        <label className="agent-field">
          Model
          <input value={credentials.model} placeholder="gpt-4o" onChange={(e) => change('model')(e.target.value)} />
        </label>
        <button type="button" className="agent-primary" onClick={() => void save()}>
          {saved ? '✓ Credentials saved' : 'Save Credentials'}
        </button>
        {saveFailed && (
          <p className="agent-error" role="alert">
            The API key could not be stored in the desktop&apos;s secret store.
          </p>
        )}
      </section>
    </>
  );
}

interface ProfileForm {
  editing: AgentProfile | null;
  name: string;
  instruction: string;
}

function ProfileForm({
  form,
  saving,
  onChange,
  onSave,
  onCancel,
}: {
  form: ProfileForm;
  saving: boolean;
  onChange(form: ProfileForm): void;
  onSave(): void;
  onCancel(): void;
}) {
  const instructionId = useId();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSave();
  };
  return (
    <form className="agent-form" onSubmit={submit} aria-label={form.editing ? 'Edit Profile' : 'New Profile'}>
      <h4>{form.editing ? 'Edit Profile' : 'New Profile'}</h4>
      <label className="agent-field">
        Profile Name (trigger keyword)
        <input
          autoFocus
          maxLength={NAME_LIMIT}
          placeholder="e.g. Email"
          value={form.name}
          onChange={(e) => onChange({ ...form, name: e.target.value })}
        />
      </label>
      <div className="agent-field">
        <label htmlFor={instructionId}>System Instruction</label>
        <textarea
          id={instructionId}
          rows={4}
          maxLength={INSTRUCTION_LIMIT}
          placeholder="Write the following as a professional email with a subject line, greeting, body and sign-off."
          value={form.instruction}
          onChange={(e) => onChange({ ...form, instruction: e.target.value })}
        />
      </div>
      <div className="agent-row">
        <button type="submit" className="agent-primary" disabled={saving}>
          {saving ? 'Saving…' : 'Save Profile'}
        </button>
        <button type="button" className="agent-small" onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}

function ProfilesCard() {
  const [profiles, setProfiles] = useState<AgentProfile[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [form, setForm] = useState<ProfileForm | null>(null);
  const [saving, setSaving] = useState(false);

  const reload = useCallback(async () => {
    setLoading(true);
    setProfiles(await fetchProfiles());
    setLoading(false);
  }, []);

  useReadWhenShown(fetchProfiles, (list) => {
    setProfiles(list);
    setLoading(false);
  });

  const open = (editing: AgentProfile | null) => {
    setForm({ editing, name: editing?.name ?? '', instruction: editing?.instruction ?? '' });
    setError(null);
  };

  const close = () => {
    setForm(null);
    setError(null);
  };

  const save = async () => {
    if (!form || saving) return;
    const name = form.name.trim();
    const instruction = form.instruction.trim();
    if (name === '' || instruction === '') {
      setError('Name and instruction are required.');
      return;
    }
    setSaving(true);
    try {
      const reply = form.editing
        ? await agentApi.updateProfile(form.editing.id, { name, instruction })
        : await agentApi.createProfile(name, instruction, profiles.length);
      if (!reply.success) {
        setError(reply.message || (form.editing ? 'Failed to update profile.' : 'Failed to create profile.'));
        return;
      }
      setForm(null);
      setError(null);
      await reload();
    } catch {
      setError('Network error. Please try again.');
    } finally {
      setSaving(false);
    }
  };

  const remove = async (profile: AgentProfile) => {
    if (!window.confirm('Delete this profile?')) return;
    try {
      await agentApi.deleteProfile(profile.id);
    } catch {
      setError('Failed to delete profile.');
      return;
    }
    await reload();
  };

  const underLimit = profiles.length < PROFILE_LIMIT;
  return (
    <section className="agent-card" aria-labelledby="agent-profiles">
      <div className="agent-row agent-spread">
        <h3 id="agent-profiles">My Profiles</h3>
        {underLimit && !form && (
          <button type="button" className="agent-small" onClick={() => open(null)}>
            + New
          </button>
        )}
      </div>
      <p className="agent-note">
        Say the profile name first to activate it — e.g. &ldquo;Email write a follow-up…&rdquo;
      </p>
      {error && (
        <p className="agent-error" role="alert">
          {error}
        </p>
      )}
      {form && <ProfileForm form={form} saving={saving} onChange={setForm} onSave={() => void save()} onCancel={close} />}
      {loading ? (
        <p className="agent-note">Loading…</p>
      ) : profiles.length === 0 && !form ? (
        <div className="agent-empty">
          <p>No profiles yet</p>
          <p className="agent-note">Create your first profile to shape how your agent responds</p>
        </div>
      ) : (
        <ul className="agent-list" aria-label="Profiles">
          {profiles.map((profile) => (
            <li key={profile.id} className="agent-profile">
              <div className="agent-profile-text">
                <span className="agent-profile-name">
                  {profile.name}
                  {isDefaultProfile(profile) && <span className="agent-badge">default</span>}
                </span>
                <span className="agent-instruction">{profile.instruction}</span>
              </div>
              <button type="button" className="agent-small" aria-label={`Edit ${profile.name}`} onClick={() => open(profile)}>
                Edit
              </button>
              <button type="button" className="agent-small agent-danger" aria-label={`Del ${profile.name}`} onClick={() => void remove(profile)}>
                Del
              </button>
            </li>
          ))}
        </ul>
      )}
      {!underLimit && !form && <p className="agent-note">20 profile limit reached</p>}
    </section>
  );
}

export function AgentPanel() {
  return (
    <div className="agent-panel">
      <CredentialsCard />
      <ProfilesCard />
    </div>
  );
}
