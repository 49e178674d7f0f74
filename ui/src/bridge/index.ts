// The page-native bridge: everything the pages ask of the native side goes through here.
export { invoke, listen, openUrl } from './ipc';
export type { BridgeEvent, IpcObject, UnlistenFn } from './ipc';
export { useBridgeEvent } from './useBridgeEvent';
export { bridge } from './commands';
export type { Bridge } from './commands';
export * from './types';
