// The Controls sub-tab: the two hotkeys, the recording mode, the text output and the sound.
import { useId } from 'react';

import type { InjectionMode, RecordingMode, Settings } from '../bridge';
import { ChoiceGroup, type Choice } from './ChoiceGroup';
import { HotkeyBox } from './HotkeyBox';

const RECORDING_MODES: readonly Choice<RecordingMode>[] = [
  { value: 'Hold', icon: '✊', label: 'Hold to Record', description: 'Hold the hotkey while speaking, release to stop and transcribe.' },
  { value: 'Toggle', icon: '👆', label: 'Press to Toggle', description: 'Press once to start recording, press again to stop and transcribe.' },
];

const INJECTION_MODES: readonly Choice<InjectionMode>[] = [
  {
    value: 'Type',
    icon: '⌨',
    label: 'Type at cursor',
    description: 'Types each character directly at your cursor. Works in every app including terminals and code editors.',
  },
  {
    value: 'Clipboard',
    icon: '⚡',
    label: 'Direct Paste',
    description: 'Copies to clipboard and pastes automatically via Ctrl+V — fastest for long text, works everywhere.',
  },
  {
    value: 'CopyOnly',
    icon: '📋',
    label: 'Copy to Clipboard',
    description: 'Puts your text in the clipboard. Paste it manually wherever you choose — great for selective use.',
  },
];

interface ControlsTabProps {
  form: Settings;
  agentHotkey: string | null;
  mac: boolean;
  onChange(changes: Partial<Settings>): void;
  onAgentHotkey(hotkey: string): void;
}

export function ControlsTab({ form, agentHotkey, mac, onChange, onAgentHotkey }: ControlsTabProps) {
  const id = useId();
  const toggle = form.recording_mode === 'Toggle';
  return (
    <div className="vl-settings-section">
      <h3 className="vl-section-title">Hotkeys</h3>

      <div className="vl-hotkey-field" role="group" aria-labelledby={`${id}-dictation`}>
        <div id={`${id}-dictation`} className="vl-field-title">
          Voice Dictation
        </div>
        <p className="vl-field-line">
          {toggle ? 'Press once to start recording, press again to stop' : 'Hold to record, release to transcribe at your cursor'}
        </p>
        <HotkeyBox hotkey={form.hotkey} mac={mac} onCapture={(hotkey) => onChange({ hotkey })} />
        <p className="vl-field-note">
          Recommended: Ctrl+Shift+Space or {mac ? 'Cmd+Option+Space' : 'Alt+`'} — avoid OS-reserved combos.
        </p>
      </div>

      <div className="vl-hotkey-field" role="group" aria-labelledby={`${id}-agent`}>
        <div id={`${id}-agent`} className="vl-field-title">
          My Agent
        </div>
        <p className="vl-field-line">
          {toggle ? 'Press once to start recording, press again to send through your AI agent' : 'Hold to record, release to send through your AI agent'}
        </p>
        <HotkeyBox hotkey={agentHotkey} mac={mac} onCapture={onAgentHotkey} agent />
        <p className="vl-field-note">Set your combo then hit Save Settings below.</p>
      </div>

      <hr className="vl-divider" />
      <h3 className="vl-section-title" id={`${id}-recording`}>
        Recording Mode
      </h3>
      <div role="radiogroup" aria-labelledby={`${id}-recording`}>
        <ChoiceGroup name="recording_mode" choices={RECORDING_MODES} value={form.recording_mode} onChange={(recording_mode) => onChange({ recording_mode })} />
      </div>

      <hr className="vl-divider" />
      <h3 className="vl-section-title" id={`${id}-output`}>
        Text Output
      </h3>
      <div role="radiogroup" aria-labelledby={`${id}-output`}>
        <ChoiceGroup name="injection" choices={INJECTION_MODES} value={form.injection_mode} onChange={(injection_mode) => onChange({ injection_mode })} />
      </div>

      <div className="vl-card vl-sound-card">
        <div>
          <div id={`${id}-sound`} className="vl-field-title">
            Sound Feedback
          </div>
          <p id={`${id}-sound-line`} className="vl-field-line">
            Beep when recording starts and stops
          </p>
        </div>
        <input
          type="checkbox"
          role="switch"
          className="vl-switch"
          checked={form.sound_enabled}
          onChange={(event) => onChange({ sound_enabled: event.target.checked })}
          aria-labelledby={`${id}-sound`}
          aria-describedby={`${id}-sound-line`}
        />
      </div>
    </div>
  );
}
