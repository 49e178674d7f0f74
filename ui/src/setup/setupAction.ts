// The set-up action of the Mode sub-tab and the setup screen: store the tier's model as the
// speech model, download it and load it.
import { bridge, type Settings, type WhisperModel } from '../bridge';
import type { ModelUrls } from '../account';
import { errorText, storeSettings } from '../settings/storeSettings';

export interface SetupDeps {
  settings: Settings;
  modelUrls: ModelUrls | null;
  setSettings(settings: Settings): void;
  setDownloadProgress(progress: number | null): void;
  setSpeechModelLoaded(loaded: boolean): void;
  setSetupFlag(on: boolean): void;
  setError(text: string | null): void;
}

export async function runSetupAction(model: WhisperModel, deps: SetupDeps): Promise<void> {
  deps.setDownloadProgress(0);
  const settings: Settings = { ...deps.settings, whisper_model: model };
  try {
    // The model is stored first: download_model fetches the model the stored settings name.
    await storeSettings(settings);
    deps.setSettings(settings);
    await bridge.downloadModel(deps.modelUrls?.whisper?.[model] ?? null);
  } catch (error) {
    deps.setError(errorText(error));
    deps.setDownloadProgress(null);
    return;
  }
  deps.setSpeechModelLoaded(true);
  deps.setSetupFlag(false);
  deps.setDownloadProgress(null);
}
