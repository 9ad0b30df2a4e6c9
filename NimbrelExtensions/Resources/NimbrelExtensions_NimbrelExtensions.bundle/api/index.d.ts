// Type declarations of the Nimbrel extension API (api/index.js beside this
// file). An extension's index.js runs as a plain script after the API file,
// so everything here is global; there is nothing to import. Reference:
// docs/extension-api.md.

declare namespace Nimbrel {
  /** What the launcher started the extension with. */
  interface Environment {
    /** Version of the extension host's native API, for example "2.0.0". */
    readonly nimbrelVersion: string;
    /** The `name` of the extension's package.json. */
    readonly extensionName: string;
    /** The user's locale as a BCP 47 tag, for example "de-DE"; Intl follows it. */
    readonly locale: string;
    /** The user's time zone, for example "Europe/Berlin"; Intl and Date follow it. */
    readonly timeZone: string;
    /** The launcher's version, for example "0.1.0". */
    readonly launcherVersion: string;
  }

  /** A value JSON can hold, as `nimbrel.storage` keeps it. */
  type JSONValue = string | number | boolean | null | JSONValue[] | { [key: string]: JSONValue };

  /**
   * JSON values kept by key for this extension alone, across runs and restarts; at most 10 MB
   * (keys and JSON texts together) unless the user set another quota.
   */
  interface Storage {
    /** The value stored under `key`, or undefined when there is none. */
    get<T = JSONValue>(key: string): Promise<T | undefined>;
    /** Stores `value` as `JSON.stringify` writes it; rejects when the quota would be passed. */
    set(key: string, value: unknown): Promise<void>;
    /** Removes `key`; removing a missing key succeeds. */
    remove(key: string): Promise<void>;
    /** Every key, sorted. */
    keys(): Promise<string[]>;
    /** Removes every key. */
    clear(): Promise<void>;
  }

  /** The values of the preferences the extension declares in its package.json. */
  type Preferences = { readonly [name: string]: string | number | boolean };

  /** What `nimbrel.notify` tells the user. */
  interface Notification {
    title: string;
    message?: string;
    /** "info" (the default), "success" or "failure" (a critical desktop notification). */
    style?: "info" | "success" | "failure";
  }

  /** A value that can cross the link to the launcher. */
  type LinkValue =
    | string
    | number
    | boolean
    | null
    | Uint8Array
    | LinkValue[]
    | { [key: string]: LinkValue | undefined };

  /** A plain object of link values; properties holding undefined are left out. */
  type LinkObject = { [key: string]: LinkValue | undefined };

  /** A short text at the right of a row: plain text, a date (ISO 8601, shown as its date) or a tag. */
  type Accessory = string | { text: string } | { date: string } | { tag: string };

  /**
   * One thing the user can do with an item. The first action of an item is its default (Enter);
   * the others are in the action menu (Tab or Ctrl+K) and behind their shortcuts. With `copy`,
   * `paste` or `open` the launcher does the action itself and the extension hears nothing of it.
   */
  interface ItemAction {
    id: string;
    title: string;
    /** One or more of ctrl, alt and shift, then a letter or digit, joined by "+": "ctrl+o", "alt+shift+2". */
    shortcut?: string;
    /** Puts this text on the clipboard. */
    copy?: string;
    /** Puts this text on the clipboard and pastes it into the window that had the focus. */
    paste?: string;
    /** Opens an http, https or mailto URL, or a file of the package (a path relative to it). */
    open?: string;
  }

  /** One row of a list. Other properties are not sent. */
  interface ListItem {
    id: string;
    title: string;
    subtitle: string;
    /** A freedesktop icon name ("folder"), a file of the package ("icons/star.png") or an emoji. */
    icon?: string;
    /** Short texts, dates or tags shown at the right. */
    accessories?: Accessory[];
    /** Searched by the launcher's own filter, never shown. */
    keywords?: string[];
    /** The title of the group the item shows under; groups keep the order of their first item. */
    section?: string;
    /** Any link value, handed back with the item's actions. */
    data?: LinkValue;
    /** Markdown shown in the detail pane while the item is selected. */
    detail?: string;
    /** What can be done with the item, the first being the default. */
    actions?: ItemAction[];
  }

  /** The list's own state, for showList and updateList. */
  interface ListState {
    /** The extension is still working: a spinner shows. */
    isLoading?: boolean;
    /** Shown when no item is left. */
    emptyText?: string;
    /** Shown in the empty filter line. */
    placeholder?: string;
    /** The id of the item selected when the list shows. */
    selectedId?: string;
    /**
     * "host": the launcher filters the items itself (fuzzy over title, subtitle and keywords) and
     * sends no filter text; "extension" (the default): `onFilter` gets each text.
     */
    filtering?: "host" | "extension";
  }

  interface ShowListOptions extends ListState {
    /**
     * Called with the filter text the user types above the list, once per shown list. Return the
     * items to show for it (or a promise of them): they show with the same options, and the next
     * text comes. Or return nothing and show the list again yourself. What it throws or rejects
     * with is logged and shown above the items, which stay; the extension goes on.
     */
    onFilter?: (text: string) => ListItem[] | void | Promise<ListItem[] | void | unknown>;
    /**
     * Called with the item the user chose (as it was shown, with its `data`) and the id of the
     * action chosen on it (null for an item without actions). A shown list reports either one
     * filter text or one chosen item, whichever comes first; the run ends once the extension has
     * handled the choice.
     */
    onAction?: (item: ListItem, actionId: string | null) => void | Promise<unknown>;
  }

  interface CallOptions {
    /** Tells the launcher which later events are wanted, e.g. { filter: true }. */
    callbackInfo?: LinkObject;
    /** Later events of this call; `data` is null when the event has none. */
    onEvent?: (type: string, data: LinkValue) => void | Promise<unknown>;
    /** Later events that failed, with the failure's text. */
    onError?: (message: string) => void | Promise<unknown>;
  }

  interface FetchOptions {
    /** "GET" (the default), "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS", ... */
    method?: string;
    /** Request header fields; Host, Content-Length, Transfer-Encoding and Connection are the launcher's. */
    headers?: { [name: string]: string };
    /** The request body; not with GET or HEAD. */
    body?: string | Uint8Array;
    /** The whole fetch, redirects included, in milliseconds (default 30000, at most 600000). */
    timeoutMs?: number;
  }

  /** The answer of `fetch`, for any status. */
  interface FetchResponse {
    readonly status: number;
    /** The status line's reason phrase, "" when the server sent none. */
    readonly statusText: string;
    /** true for a status from 200 to 299. */
    readonly ok: boolean;
    /** The URL that answered, after redirects. */
    readonly url: string;
    readonly redirected: boolean;
    /** Lower-case names; a field sent more than once has its values joined with ", ". */
    readonly headers: { readonly [name: string]: string };
    /** The body as text (UTF-8; malformed bytes become U+FFFD). */
    text(): Promise<string>;
    /** The body parsed as JSON; rejects with a SyntaxError when it is not JSON. */
    json(): Promise<any>;
    /** The body's bytes. */
    bytes(): Promise<Uint8Array>;
  }

  /** One entry of `listDirectory`. */
  interface DirectoryEntry {
    name: string;
    /** The directory's path as asked for (expanded) with the name appended. */
    path: string;
    /** A link is not followed: read it to learn whether the permission covers where it leads. */
    type: "file" | "directory" | "link" | "other";
  }

  /** The launcher, as handed to the main function. Every call returns a promise. */
  interface API {
    /** The start values; null until the extension starts. */
    readonly environment: Environment | null;
    /** Proves the link; resolves with the launcher's answer (true). */
    ping(details?: LinkObject): Promise<LinkValue>;
    /** Writes `message` (any value, as text) to the launcher's log; resolves with true. */
    log(message: unknown): Promise<LinkValue>;
    /** Puts `text` (any value, as text) on the clipboard; resolves with true. */
    copyToClipboard(text: unknown): Promise<LinkValue>;
    /**
     * Opens an http, https or mailto URL, or a file the manifest's "permissions.files" lists (a
     * path or a file: URL), with the user's default application; resolves with true once it was
     * started, rejects when nothing opens it or the file is not listed.
     */
    open(url: string): Promise<LinkValue>;
    /**
     * Fetches an http or https URL of a host the manifest's "permissions.network" lists (each
     * redirect checked again). Rejects with a NimbrelAPIError when the host is not listed, on a
     * timeout, or when the body passes the launcher's limit (8 MiB).
     */
    fetch(url: string, options?: FetchOptions): Promise<FetchResponse>;
    /**
     * Reads a file the manifest's "permissions.files" covers (a path that is absolute or starts
     * with ~, $HOME or an $XDG_ base directory; no ".."): its text, or its bytes with
     * { encoding: "bytes" }. Files over 8 MiB are refused.
     */
    readFile(path: string, options?: { encoding?: "utf8" }): Promise<string>;
    readFile(path: string, options: { encoding: "bytes" }): Promise<Uint8Array>;
    /** Lists a directory the manifest's "permissions.files" covers, sorted by name. */
    listDirectory(path: string): Promise<DirectoryEntry[]>;
    /** Shows `items` in the launcher's list view; resolves with true once shown. */
    showList(items: ListItem[], options?: ShowListOptions): Promise<LinkValue>;
    /**
     * Replaces the items (and, with `state`, the state) of the list shown last, keeping its
     * handlers; resolves with true.
     */
    updateList(items: ListItem[], state?: ListState): Promise<LinkValue>;
    /** The extension's own storage of JSON values. */
    readonly storage: Storage;
    /** The preference values (or their defaults), read at start and kept current. */
    readonly preferences: Preferences;
    /**
     * Calls `listener` with the new values and the names that changed whenever preferences
     * change while the extension runs (also from `nimbrel prefs` in another terminal); returns a
     * function that stops it.
     */
    onPreferencesChanged(listener: (preferences: Preferences, changed: string[]) => void | Promise<unknown>): () => void;
    /** A desktop notification where there is one, and a line in the launcher. */
    notify(notification: Notification): Promise<void>;
    /** Any message by namespace and method; resolves with the launcher's answer. */
    call(namespace: string, method: string, args?: LinkObject, options?: CallOptions): Promise<LinkValue>;
  }

  /** How a failed call rejects: `message` is the launcher's failure text. */
  interface NimbrelAPIError extends Error {
    readonly name: "NimbrelAPIError";
    readonly namespace: string;
    readonly method: string;
  }

  type MainFunction = (nimbrel: API, environment: Environment) => void | Promise<unknown>;
}

/** The extension's side of the start-up contract. Frozen. */
declare const NimbrelExtension: {
  /** Version of this JavaScript API file. */
  readonly apiVersion: string;
  /** The same object the main function receives, usable from top-level code. */
  readonly api: Nimbrel.API;
  readonly NimbrelAPIError: new (message: string, namespace: string, method: string) => Nimbrel.NimbrelAPIError;
  /**
   * Registers the extension's main function (once). The extension counts as
   * started when it returns, or when the promise it returns resolves; a throw
   * or rejection is reported as the extension's start failure.
   */
  main(main: Nimbrel.MainFunction): void;
  /** Called by the extension host; extensions do not call it. */
  init(environment: Nimbrel.Environment, done: (result: unknown, error?: unknown) => void): void;
};

/**
 * The native entry to the launcher, installed by the extension host. Use the
 * `nimbrel` object instead; this is what it is built on.
 */
declare function __NimbrelAPI__(
  namespace: string,
  method: string,
  args: Nimbrel.LinkObject,
  callback: ((type: string | null, data: Nimbrel.LinkValue, error: string | null) => void) | null | undefined,
  callbackInfo: Nimbrel.LinkObject,
  completion: ((response: Nimbrel.LinkValue, error: string | null) => void) | null | undefined
): void;

/**
 * Console output: the values as text (strings as they are, errors with their
 * file, line, column and stack, other values as JSON), separated by spaces.
 * Each call goes to the extension host's log at the matching level (log and
 * info at info) and to the launcher; `nimbrel run` prints it on standard
 * error. Returns at once.
 */
interface Console {
  log(...values: unknown[]): void;
  info(...values: unknown[]): void;
  warn(...values: unknown[]): void;
  error(...values: unknown[]): void;
  debug(...values: unknown[]): void;
}
// A var and an interface, so these declarations merge with TypeScript's
// default libraries (whose DOM part declares a console of its own).
declare var console: Console;

/**
 * Timers on the extension's own queue. A pending timer keeps the extension
 * running (`nimbrel run --json` waits for it); all of them are cancelled
 * when the connection ends. A callback's throw is reported like any
 * uncaught error.
 */
declare function setTimeout(callback: (...args: any[]) => void, delay?: number, ...args: any[]): number;
declare function clearTimeout(id: number | undefined): void;
declare function setInterval(callback: (...args: any[]) => void, delay?: number, ...args: any[]): number;
declare function clearInterval(id: number | undefined): void;
declare function queueMicrotask(callback: () => void): void;
