// The Settings tab: five sub-tabs, the form of the current settings and its save.
import { useState } from 'react';

import type { Settings } from '../bridge';
import { agentApi } from '../account';
import { AgentPanel } from '../agent/AgentPanel';
import { AboutPanel } from '../help/AboutPanel';
import { SupportPanel } from '../help/SupportPanel';
import { usePage } from '../shared/PageContext';
import { useReadWhenShown } from '../shared/useReadWhenShown';
import { CONFIRMATION_MS, useTimedFlag } from '../shared/useTimedFlag';
import { ControlsTab } from './ControlsTab';
import { isMacNaming } from './hotkeyCapture';
import { ModeTab } from './ModeTab';
import { saveSettingsForm } from './saveSettings';
import './settings.css';

const SUB_TABS = ['Controls', 'Mode', 'My Agent', 'Help', 'About'] as const;
type SubTab = (typeof SUB_TABS)[number];

export function SettingsPanel() {
  const { settings, setSettings, setSpeechModelLoaded } = usePage();
  const [tab, setTab] = useState<SubTab>('Controls');
  const [saved, showSaved] = useTimedFlag(CONFIRMATION_MS);
  const [mac] = useState(() => isMacNaming(navigator.userAgent));

  // The form is replaced by the current settings whenever those change.
  const [form, setForm] = useState<Settings>(settings);
  const [formOf, setFormOf] = useState<Settings>(settings);
  if (formOf !== settings) {
    setFormOf(settings);
    setForm(settings);
  }
  const edit = (changes: Partial<Settings>) => setForm((previous) => ({ ...previous, ...changes }));

  // The agent hotkey kept by the account service. Until it answers, and when it cannot be read,
  // the box holds the agent hotkey registered now, so that a save in between does not remove it.
  const [agentHotkey, setAgentHotkey] = useState<string | null>(settings.agent_hotkey);
  useReadWhenShown(agentApi.getSettings, (reply) => {
    if (reply.success) setAgentHotkey(reply.data?.hotkey ?? null);
  });

  const save = async () => {
    const complete = await saveSettingsForm({ current: settings, form, agentHotkey, setSettings, setSpeechModelLoaded });
    if (complete) showSaved();
  };

  return (
    <div className="vl-settings">
      <div className="vl-subtabs" role="tablist" aria-label="Settings">
        {SUB_TABS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} className="vl-subtab" onClick={() => setTab(name)}>
            {name}
          </button>
        ))}
      </div>

      <div className="vl-settings-body" role="tabpanel" aria-label={tab}>
        {tab === 'Controls' && <ControlsTab form={form} agentHotkey={agentHotkey} mac={mac} onChange={edit} onAgentHotkey={setAgentHotkey} />}
        {tab === 'Mode' && <ModeTab model={form.whisper_model} onChoose={(whisper_model) => edit({ whisper_model })} />}
        {tab === 'My Agent' && <AgentPanel />}
        {tab === 'Help' && <SupportPanel />}
        {tab === 'About' && <AboutPanel />}
      </div>

      {(tab === 'Controls' || tab === 'Mode') && (
        <div className="vl-settings-footer">
          <button type="button" className="vl-button-primary vl-save" data-saved={saved} onClick={() => void save()}>
            {saved ? '✓ Saved!' : 'Save Settings'}
          </button>
        </div>
      )}
    </div>
  );
}
