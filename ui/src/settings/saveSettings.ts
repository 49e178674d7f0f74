// "Save Settings": the form stored natively, the dictation hotkey re-registered, the service's
// copies updated, the speech model reloaded and the agent hotkey replaced, in that order.
import { bridge, type Settings } from '../bridge';
import { agentApi } from '../account';
import { sendServerConfig } from './storeSettings';

export interface SaveInput {
  current: Settings;
  form: Settings;
  agentHotkey: string | null;
  setSettings(settings: Settings): void;
  setSpeechModelLoaded(loaded: boolean): void;
}

// Answers whether the save went through completely (the confirmation is shown only then).
export async function saveSettingsForm({ current, form, agentHotkey, setSettings, setSpeechModelLoaded }: SaveInput): Promise<boolean> {
  // A failure of the store or of the hotkey ends the save; the form keeps its edits.
  try {
    await bridge.saveSettings(form);
  } catch {
    return false;
  }
  if (form.hotkey !== current.hotkey) {
    try {
      await bridge.updateHotkey(form.hotkey, current.hotkey);
    } catch {
      // The native side already holds the refused hotkey: store the settings the page keeps
      // (whose hotkey is the one still registered), so that the next start does not register
      // the refused one and come up without a dictation hotkey.
      await bridge.saveSettings(current).catch(() => undefined);
      return false;
    }
  }

  sendServerConfig(form);

  if (form.whisper_model !== current.whisper_model) {
    setSpeechModelLoaded(false);
    try {
      await bridge.loadModel();
      setSpeechModelLoaded(true);
    } catch {
      // The Mode sub-tab shows "Needs setup" and its set-up button.
    }
  }

  setSettings(form);

  const [service, native] = await Promise.allSettled([agentApi.updateSettings(agentHotkey), bridge.updateAgentHotkey(agentHotkey)]);
  // The page's copy names the agent hotkey now registered, so that the next save stores it and
  // the native side releases it before registering the next one.
  if (native.status === 'fulfilled') setSettings({ ...form, agent_hotkey: agentHotkey });
  return service.status === 'fulfilled' && service.value.success && native.status === 'fulfilled';
}
