// A stand-in keyring for page tests: answers the shell's secret-store commands from a map.
import type { FakeIpc } from './fakeIpc';

export function installFakeSecrets(ipc: FakeIpc, initial: Record<string, string> = {}): Map<string, string> {
  const secrets = new Map(Object.entries(initial));
  ipc.respond('plugin:secrets|get', (args) => secrets.get(String(args.key)) ?? null);
  ipc.respond('plugin:secrets|set', (args) => {
    secrets.set(String(args.key), String(args.value));
    return null;
  });
  ipc.respond('plugin:secrets|delete', (args) => {
    secrets.delete(String(args.key));
    return null;
  });
  return secrets;
}
