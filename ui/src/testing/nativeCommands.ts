// The native side's contract with the pages, read from the C++ sources when the tests run: the
// program's command table with the argument keys each command decodes, and the shell's service
// commands each window is granted. A command renamed or an argument key changed there shows up
// here without a copy of either list in the tests.

// Every command registers itself with `table.add("name", CommandKind::…, run)` and decodes each
// argument with `args::kind(args, "key", "command")`.
const programSources = import.meta.glob<string>('../../../src/lib/*.cpp', { query: '?raw', import: 'default', eager: true });
// The built-in configuration: the grant lists and the function that hands them to the windows.
const configSources = import.meta.glob<string>('../../../config/config.cpp', { query: '?raw', import: 'default', eager: true });

export interface NativeCommand {
  kind: 'Sync' | 'Async';
  // The argument keys the command reads, in no particular order.
  keys: string[];
}

export function nativeCommands(): Map<string, NativeCommand> {
  const sources = Object.values(programSources);
  if (sources.length === 0) throw new Error('no native sources found under src/lib');
  const table = new Map<string, NativeCommand>();
  for (const source of sources) {
    for (const [, name, kind] of source.matchAll(/table\.add\(\s*"([a-z_]+)",\s*CommandKind::(Sync|Async)\b/g)) {
      if (table.has(name)) throw new Error(`native command ${name} registered twice`);
      table.set(name, { kind: kind as NativeCommand['kind'], keys: [] });
    }
  }
  for (const source of sources) {
    for (const [, key, name] of source.matchAll(/args::\w+\(\s*args,\s*"(\w+)",\s*"(\w+)"\s*\)/g)) {
      const command = table.get(name);
      if (!command) throw new Error(`an argument ${key} is decoded for ${name}, which is no native command`);
      command.keys.push(key);
    }
  }
  return table;
}

// The service commands ("plugin:…|…") granted to each window, from the named grant lists that
// the permissions function gives the window's grants.
export function grantedServiceCommands(): Map<string, Set<string>> {
  const [source] = Object.values(configSources);
  if (source === undefined) throw new Error('config/config.cpp not found');
  const lists = new Map<string, string[]>();
  for (const [, name, body] of source.matchAll(/const std::vector<std::string> (k\w+) = \{([^}]*)\};/g)) {
    lists.set(name, [...body.matchAll(/"([^"]+)"/g)].map(([, text]) => text));
  }
  const permissions = /Permissions built_in_permissions\(\) \{([\s\S]*?)\n\}/.exec(source)?.[1]?.replace(/\/\/[^\n]*/g, '');
  if (permissions === undefined) throw new Error('built_in_permissions not found in config/config.cpp');
  const statements = permissions.split(';');
  const granted = new Map<string, Set<string>>();
  for (const [, variable, window] of permissions.matchAll(/WindowGrants (\w+)\{"(\w+)"/g)) {
    const commands = new Set<string>();
    for (const statement of statements.filter((s) => new RegExp(`\\b${variable}\\b`).test(s))) {
      for (const [name] of statement.matchAll(/\bk\w+/g)) {
        for (const text of lists.get(name) ?? []) if (text.startsWith('plugin:')) commands.add(text);
      }
    }
    granted.set(window, commands);
  }
  return granted;
}

// The page's wrapper for a native command: get_status → getStatus.
export function wrapperName(command: string): string {
  return command.replace(/_([a-z])/g, (_, letter: string) => letter.toUpperCase());
}
