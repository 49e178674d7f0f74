// The set-up action of the Mode sub-tab and the setup screen: store the tier's model as the
// speech model, download it and load it.
// (Scaffolding: the interface App uses; the action itself lands with the settings work.)
import type { Settings, WhisperModel } from '../bridge';
import type { ModelUrls } from '../account';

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
  void model;
  void deps;
}
