// The account client: everything the page asks of the account service goes through here.
export { auth } from './auth';
export { API_BASE, APP_VERSION, DOWNLOAD_URL, SUPPORT_EMAIL, WEBSITE_URL } from './config';
export { request, UnauthorizedError } from './request';
export { getPlatform } from './platform';
export * from './operations';
export { agentApi, fetchProfiles } from './agentApi';
export { buildUsageRecord, flushUsageQueue, INJECTION_API, logUsage, USAGE_QUEUE_LIMIT, usageQueue, WHISPER_API } from './usage';
export { readSecret, writeSecret, deleteSecret } from './secrets';
export { mergeServerConfig, SERVER_CONFIG_KEYS, serverConfigOf, type ServerConfig } from './serverConfig';
export type * from './types';
