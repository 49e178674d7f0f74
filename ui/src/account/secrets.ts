// The desktop's secret store, reached through the shell (main window only). Values are never
// logged; a store that fails answers as if the secret were absent where the caller reads.
import { invoke } from '../bridge';

export type SecretName = 'vl:token' | 'vl:agent:key';

export async function readSecret(key: SecretName): Promise<string | null> {
  try {
    const value = await invoke<string | null>('plugin:secrets|get', { key });
    return typeof value === 'string' && value !== '' ? value : null;
  } catch {
    return null;
  }
}

export function writeSecret(key: SecretName, value: string): Promise<void> {
  return invoke<null>('plugin:secrets|set', { key, value }).then(() => undefined);
}

export function deleteSecret(key: SecretName): Promise<void> {
  return invoke<null>('plugin:secrets|delete', { key }).then(() => undefined);
}
