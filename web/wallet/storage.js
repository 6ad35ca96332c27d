import { invokeShell } from './shell.js';

// The page's only way to the three storage commands. Answers and refusals pass through untouched:
// a native refusal arrives as the plain {code, message} record, and callers rely on that form.
export function createStorageClient(invoke = invokeShell) {
  return {
    async storageGet(key) {
      return invoke('storage_get', { key });
    },
    async storageSet(key, value) {
      await invoke('storage_set', { key, value });
    },
    async storageDelete(key) {
      await invoke('storage_delete', { key });
    },
  };
}

export const { storageGet, storageSet, storageDelete } = createStorageClient();
