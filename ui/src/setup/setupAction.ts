// The set-up action of the Mode sub-tab and the setup screen: store the tier's model as the
// speech model, download it and load it.
import { bridge, type Settings, type WhisperModel } from '../bridge';
import type { ModelUrls } from '../account';
import { storeSettings } from '../settings/storeSettings';
import { errorText } from '../shared/pageRules';

export interface SetupDeps {
  settings: Settings;
  modelUrls: ModelUrls | null;
  setSettings(settings: Settings): void;
  setDownloadProgress(progress: number | null): void;
  setSpeechModelLoaded(loaded: boolean): void;
  setSetupFlag(on: boolean): void;
  setError(text: string | null): void;
}

// Answers the failure's text (also put in the error banner), or null when the model is set up.
export async function runSetupAction(model: WhisperModel, deps: SetupDeps): Promise<string | null> {
  deps.setDownloadProgress(0);
  const settings: Settings = { ...deps.settings, whisper_model: model };
  try {
    // The model is stored first: download_model fetches the model the stored settings name.
    await storeSettings(settings);
    deps.setSettings(settings);
    await bridge.downloadModel(deps.modelUrls?.whisper?.[model] ?? null);
  } catch (error) {
    const failure = errorText(error);
    deps.setError(failure);
    deps.setDownloadProgress(null);
    return failure;
  }
  // An earlier attempt's failure is over: the main view must not open on it.
  deps.setError(null);
  deps.setSpeechModelLoaded(true);
  deps.setSetupFlag(false);
  deps.setDownloadProgress(null);
  return null;
}
