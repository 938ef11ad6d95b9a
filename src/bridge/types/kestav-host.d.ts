// Types of `window.__HOST__`, the page API object that the desktop shell injects into
// every page it shows. Types only: every value lives on `window.__HOST__` (for example
// `window.__HOST__.window.LogicalSize`), so import from this file with `import type`.
//
// Most requests are refused by this product; the types describe the whole object.

// ---- Shared -----------------------------------------------------------------------------

/** Bytes given to the page API: an array of numbers, a typed array or an ArrayBuffer. */
export type Bytes = ArrayLike<number> | Iterable<number> | ArrayBuffer;

/** Stops a listener; resolves once the shell has removed it. */
export type UnlistenFn = () => Promise<void>;

/** The two events a `WebviewWindow` raises itself, without the shell. */
export type LocalWindowEvent = "host://created" | "host://error";

/** Event names: letters, digits and `-`, `/`, `:`, `_`. */
export type EventName = `${HostEvent}` | LocalWindowEvent | (string & Record<never, never>);

export interface Event<T> {
  /** The event name. */
  event: EventName;
  /** The window that emitted the event; null when the shell itself did. */
  windowLabel: string | null;
  /** The listener being called; -1 for the local window events. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: Event<T>) => void;

export type InvokeArgs = Record<string, unknown>;

// ---- host -------------------------------------------------------------------------------

export interface HostNamespace {
  /** Defines the answer function "_" + id on `window` and returns id. */
  transformCallback<T = unknown>(callback?: (response: T) => void, once?: boolean): number;
  /** Sends one bridge request; settles with the shell's answer. */
  invoke<T = unknown>(cmd: string, args?: InvokeArgs): Promise<T>;
  /** A URL under which the web view can load a local file. */
  convertFileSrc(filePath: string, protocol?: string): string;
}

// ---- app, cli, clipboard, os, process, globalShortcut -------------------------------------

export interface AppNamespace {
  getVersion(): Promise<string>;
  getName(): Promise<string>;
  getHostVersion(): Promise<string>;
  show(): Promise<void>;
  hide(): Promise<void>;
}

export interface CliNamespace {
  getMatches(): Promise<unknown>;
}

export interface ClipboardNamespace {
  writeText(text: string): Promise<void>;
  readText(): Promise<string | null>;
}

export interface OsNamespace {
  readonly EOL: "\n" | "\r\n";
  platform(): Promise<string>;
  version(): Promise<string>;
  type(): Promise<string>;
  arch(): Promise<string>;
  tempdir(): Promise<string>;
}

export interface ProcessNamespace {
  exit(exitCode?: number): Promise<void>;
  relaunch(): Promise<void>;
}

export type ShortcutHandler = (shortcut: string) => void;

export interface GlobalShortcutNamespace {
  register(shortcut: string, handler: ShortcutHandler): Promise<void>;
  registerAll(shortcuts: string[], handler: ShortcutHandler): Promise<void>;
  isRegistered(shortcut: string): Promise<boolean>;
  unregister(shortcut: string): Promise<void>;
  unregisterAll(): Promise<void>;
}

// ---- dialog -----------------------------------------------------------------------------

/** Options of the file pickers; frozen before they are sent. */
export type FileDialogOptions = Readonly<Record<string, unknown>>;

export interface MessageDialogOptions {
  title?: string;
  /** "warning" or "error" pick those levels; anything else is information. */
  type?: string;
  okLabel?: string;
}

export interface ConfirmDialogOptions extends MessageDialogOptions {
  cancelLabel?: string;
}

export interface DialogNamespace {
  open(options?: FileDialogOptions): Promise<unknown>;
  save(options?: FileDialogOptions): Promise<unknown>;
  /** A string in place of the options is the title. */
  message(message: { toString(): string }, options?: string | MessageDialogOptions): Promise<void>;
  ask(message: { toString(): string }, options?: string | ConfirmDialogOptions): Promise<boolean>;
  confirm(message: { toString(): string }, options?: string | ConfirmDialogOptions): Promise<boolean>;
}

// ---- event ------------------------------------------------------------------------------

export declare enum HostEvent {
  WINDOW_RESIZED = "host://resize",
  WINDOW_MOVED = "host://move",
  WINDOW_CLOSE_REQUESTED = "host://close-requested",
  WINDOW_CREATED = "host://window-created",
  WINDOW_DESTROYED = "host://destroyed",
  WINDOW_FOCUS = "host://focus",
  WINDOW_BLUR = "host://blur",
  WINDOW_SCALE_FACTOR_CHANGED = "host://scale-change",
  WINDOW_THEME_CHANGED = "host://theme-changed",
  WINDOW_FILE_DROP = "host://file-drop",
  WINDOW_FILE_DROP_HOVER = "host://file-drop-hover",
  WINDOW_FILE_DROP_CANCELLED = "host://file-drop-cancelled",
  MENU = "host://menu",
  CHECK_UPDATE = "host://update",
  UPDATE_AVAILABLE = "host://update-available",
  INSTALL_UPDATE = "host://update-install",
  STATUS_UPDATE = "host://update-status",
  DOWNLOAD_PROGRESS = "host://update-download-progress",
}

export interface EventNamespace {
  /** Listens to the event from any window and from the shell. */
  listen<T>(event: EventName, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T>(event: EventName, handler: EventCallback<T>): Promise<UnlistenFn>;
  /** Emits to every window. */
  emit(event: string, payload?: unknown): Promise<void>;
  readonly HostEvent: typeof HostEvent;
}

// ---- fs and path ------------------------------------------------------------------------

export declare enum BaseDirectory {
  Audio = 1, Cache, Config, Data, LocalData, Desktop, Document, Download, Executable, Font, Home,
  Picture, Public, Runtime, Template, Video, Resource, App, Log, Temp, AppConfig, AppData,
  AppLocalData, AppCache, AppLog,
}

export interface FsOptions {
  dir?: BaseDirectory;
  [option: string]: unknown;
}

export interface FsTextFileOption {
  path: string;
  contents: string;
}

export interface FsBinaryFileOption {
  path: string;
  contents: Bytes;
}

export interface FsNamespace {
  readonly BaseDirectory: typeof BaseDirectory;
  readonly Dir: typeof BaseDirectory;
  readTextFile(path: string, options?: FsOptions): Promise<string>;
  readBinaryFile(path: string, options?: FsOptions): Promise<Uint8Array>;
  writeTextFile(path: string, contents: string, options?: FsOptions): Promise<void>;
  writeTextFile(file: FsTextFileOption, options?: FsOptions): Promise<void>;
  writeFile(path: string, contents: string, options?: FsOptions): Promise<void>;
  writeFile(file: FsTextFileOption, options?: FsOptions): Promise<void>;
  writeBinaryFile(path: string, contents: Bytes, options?: FsOptions): Promise<void>;
  writeBinaryFile(file: FsBinaryFileOption, options?: FsOptions): Promise<void>;
  readDir(path: string, options?: FsOptions): Promise<unknown[]>;
  createDir(path: string, options?: FsOptions): Promise<void>;
  removeDir(path: string, options?: FsOptions): Promise<void>;
  removeFile(path: string, options?: FsOptions): Promise<void>;
  exists(path: string, options?: FsOptions): Promise<boolean>;
  copyFile(source: string, destination: string, options?: FsOptions): Promise<void>;
  renameFile(oldPath: string, newPath: string, options?: FsOptions): Promise<void>;
}

type DirectoryMember =
  | "appDir" | "appConfigDir" | "appDataDir" | "appLocalDataDir" | "appCacheDir" | "appLogDir"
  | "logDir" | "audioDir" | "cacheDir" | "configDir" | "dataDir" | "localDataDir" | "desktopDir"
  | "documentDir" | "downloadDir" | "executableDir" | "fontDir" | "homeDir" | "pictureDir"
  | "publicDir" | "runtimeDir" | "templateDir" | "videoDir" | "resourceDir";

export type PathNamespace = { readonly [member in DirectoryMember]: () => Promise<string> } & {
  readonly BaseDirectory: typeof BaseDirectory;
  readonly Dir: typeof BaseDirectory;
  readonly sep: "\\" | "/";
  readonly delimiter: ";" | ":";
  resolveResource(resourcePath: string): Promise<string>;
  resolve(...paths: string[]): Promise<string>;
  join(...paths: string[]): Promise<string>;
  normalize(path: string): Promise<string>;
  dirname(path: string): Promise<string>;
  extname(path: string): Promise<string>;
  basename(path: string, ext?: string): Promise<string>;
  isAbsolute(path: string): Promise<boolean>;
};

// ---- http -------------------------------------------------------------------------------

export declare enum ResponseType {
  JSON = 1,
  Text = 2,
  Binary = 3,
}

/** A form value: text, bytes, or a file given by its path or its bytes. */
export type FormValue = string | Bytes | { file: string | Bytes; mime?: string; fileName?: string };

export declare class Body {
  type: "Form" | "Json" | "Text" | "Bytes";
  payload: unknown;
  constructor(type: string, payload: unknown);
  static form(data: Record<string, FormValue> | FormData): Body;
  static json(data: unknown): Body;
  static text(value: string): Body;
  static bytes(bytes: Bytes): Body;
}

export type HttpVerb = "GET" | "POST" | "PUT" | "DELETE" | "PATCH" | "HEAD" | "OPTIONS" | "CONNECT" | "TRACE";

export interface HttpOptions {
  method: HttpVerb;
  url: string;
  headers?: Record<string, unknown>;
  query?: Record<string, unknown>;
  body?: Body;
  timeout?: number;
  /** Absent or JSON: the body is parsed here; a successful non-JSON body fails the request. */
  responseType?: ResponseType;
  [option: string]: unknown;
}

export type RequestOptions = Omit<HttpOptions, "method" | "url">;
export type FetchOptions = Omit<HttpOptions, "url" | "method"> & { method?: HttpVerb };

/** The answer of the shell to a request, before it becomes a `Response`. */
export interface RawResponse {
  url: string;
  status: number;
  headers: Record<string, string>;
  rawHeaders: Record<string, string[]>;
  data: unknown;
}

export declare class Response<T> {
  url: string;
  status: number;
  /** status from 200 to 299 */
  ok: boolean;
  headers: Record<string, string>;
  rawHeaders: Record<string, string[]>;
  data: T;
  constructor(response: RawResponse);
}

export declare class Client {
  id: number;
  constructor(id: number);
  drop(): Promise<void>;
  request<T>(options: HttpOptions): Promise<Response<T>>;
  get<T>(url: string, options?: RequestOptions): Promise<Response<T>>;
  post<T>(url: string, body?: Body, options?: RequestOptions): Promise<Response<T>>;
  put<T>(url: string, body?: Body, options?: RequestOptions): Promise<Response<T>>;
  patch<T>(url: string, options?: RequestOptions): Promise<Response<T>>;
  delete<T>(url: string, options?: RequestOptions): Promise<Response<T>>;
}

export interface ClientOptions {
  maxRedirections?: number;
  connectTimeout?: number;
  [option: string]: unknown;
}

export interface HttpNamespace {
  getClient(options?: ClientOptions): Promise<Client>;
  /** Requests through one client shared by every fetch of the page. */
  fetch<T>(url: string, options?: FetchOptions): Promise<Response<T>>;
  readonly Body: typeof Body;
  readonly Client: typeof Client;
  readonly Response: typeof Response;
  readonly ResponseType: typeof ResponseType;
}

// ---- notification -----------------------------------------------------------------------

export interface HostNotificationOptions {
  title: string;
  body?: string;
  icon?: string;
  [option: string]: unknown;
}

export interface NotificationNamespace {
  isPermissionGranted(): Promise<boolean>;
  requestPermission(): Promise<NotificationPermission>;
  /** A string is the title. */
  sendNotification(options: string | HostNotificationOptions): void;
}

// ---- shell ------------------------------------------------------------------------------

export type Listener = (...args: any[]) => void;

export declare class EventEmitter<E extends string = string> {
  on(event: E, listener: Listener): this;
  addListener(event: E, listener: Listener): this;
  once(event: E, listener: Listener): this;
  off(event: E, listener: Listener): this;
  removeListener(event: E, listener: Listener): this;
  removeAllListeners(event?: E): this;
  /** Whether the event had listeners. */
  emit(event: E, ...args: unknown[]): boolean;
  listenerCount(event: E): number;
  prependListener(event: E, listener: Listener): this;
  prependOnceListener(event: E, listener: Listener): this;
}

export interface SpawnOptions {
  cwd?: string;
  env?: Record<string, string>;
  encoding?: string;
  sidecar?: boolean;
  [option: string]: unknown;
}

export interface TerminatedPayload {
  code: number | null;
  signal: number | null;
}

export interface ChildProcess extends TerminatedPayload {
  stdout: string;
  stderr: string;
}

export declare class Child {
  pid: number;
  constructor(pid: number);
  write(data: string | Bytes): Promise<void>;
  kill(): Promise<void>;
}

/** Raises "error" and "close" (with a `TerminatedPayload`); its stdout and stderr raise "data". */
export declare class Command extends EventEmitter<"close" | "error"> {
  program: string;
  args: string[];
  options: SpawnOptions;
  stdout: EventEmitter<"data">;
  stderr: EventEmitter<"data">;
  constructor(program: string, args?: string | string[], options?: SpawnOptions);
  static sidecar(program: string, args?: string | string[], options?: SpawnOptions): Command;
  spawn(): Promise<Child>;
  execute(): Promise<ChildProcess>;
}

export interface ShellNamespace {
  /** Hands a link to the system's default handler, or to the named program. */
  open(path: string, openWith?: string): Promise<void>;
  readonly Command: typeof Command;
  readonly Child: typeof Child;
  readonly EventEmitter: typeof EventEmitter;
}

// ---- updater ----------------------------------------------------------------------------

export type UpdateStatus = "PENDING" | "DOWNLOADED" | "DONE" | "UPTODATE" | "ERROR";

export interface UpdateStatusResult {
  status: UpdateStatus;
  error: string | null;
}

export interface UpdateResult {
  shouldUpdate: boolean;
  /** The payload of the update-available event. */
  manifest?: unknown;
}

export interface UpdaterNamespace {
  onUpdaterEvent(handler: (status: UpdateStatusResult) => void): Promise<UnlistenFn>;
  /** Rejects with the status event's error text. */
  checkUpdate(): Promise<UpdateResult>;
  installUpdate(): Promise<void>;
}

// ---- window -----------------------------------------------------------------------------

export declare class LogicalSize {
  type: "Logical";
  width: number;
  height: number;
  constructor(width: number, height: number);
}

export declare class PhysicalSize {
  type: "Physical";
  width: number;
  height: number;
  constructor(width: number, height: number);
  toLogical(scaleFactor: number): LogicalSize;
}

export declare class LogicalPosition {
  type: "Logical";
  x: number;
  y: number;
  constructor(x: number, y: number);
}

export declare class PhysicalPosition {
  type: "Physical";
  x: number;
  y: number;
  constructor(x: number, y: number);
  toLogical(scaleFactor: number): LogicalPosition;
}

export declare class CloseRequestedEvent {
  event: EventName;
  windowLabel: string | null;
  id: number;
  constructor(event: Event<null>);
  preventDefault(): void;
  isPreventDefault(): boolean;
}

export declare enum UserAttentionType {
  Critical = 1,
  Informational = 2,
}

export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
}

export type Theme = "light" | "dark";

export interface ScaleFactorChanged {
  scaleFactor: number;
  size: { width: number; height: number };
}

export type FileDropEvent =
  | { type: "hover"; paths: string[] }
  | { type: "drop"; paths: string[] }
  | { type: "cancel" };

export interface WindowOptions {
  /** Build the object for an existing window, without a request. */
  skip?: boolean;
  label?: string;
  url?: string;
  [option: string]: unknown;
}

export declare class WebviewWindow {
  label: string;
  /** Asks the shell for a new window unless `skip`; reports as "host://created" or "host://error". */
  constructor(label: string, options?: WindowOptions);
  static getByLabel(label: string): WebviewWindow | null;

  listen<T>(event: EventName, handler: EventCallback<T>): Promise<UnlistenFn>;
  once<T>(event: EventName, handler: EventCallback<T>): Promise<UnlistenFn>;
  emit(event: string, payload?: unknown): Promise<void>;

  scaleFactor(): Promise<number>;
  innerPosition(): Promise<PhysicalPosition>;
  outerPosition(): Promise<PhysicalPosition>;
  innerSize(): Promise<PhysicalSize>;
  outerSize(): Promise<PhysicalSize>;
  isFullscreen(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isMaximized(): Promise<boolean>;
  isDecorated(): Promise<boolean>;
  isResizable(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  title(): Promise<string>;
  theme(): Promise<Theme | null>;

  center(): Promise<void>;
  requestUserAttention(requestType?: UserAttentionType | null): Promise<void>;
  setResizable(resizable: boolean): Promise<void>;
  setTitle(title: string): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  minimize(): Promise<void>;
  unminimize(): Promise<void>;
  show(): Promise<void>;
  hide(): Promise<void>;
  close(): Promise<void>;
  setDecorations(decorations: boolean): Promise<void>;
  setAlwaysOnTop(alwaysOnTop: boolean): Promise<void>;
  setContentProtected(contentProtected: boolean): Promise<void>;
  /** Throws at once, before any request, for anything but a size instance. */
  setSize(size: LogicalSize | PhysicalSize): Promise<void>;
  setMinSize(size?: LogicalSize | PhysicalSize | null): Promise<void>;
  setMaxSize(size?: LogicalSize | PhysicalSize | null): Promise<void>;
  /** Throws at once, before any request, for anything but a position instance. */
  setPosition(position: LogicalPosition | PhysicalPosition): Promise<void>;
  setFullscreen(fullscreen: boolean): Promise<void>;
  setFocus(): Promise<void>;
  setIcon(icon: string | Bytes): Promise<void>;
  setSkipTaskbar(skip: boolean): Promise<void>;
  setCursorGrab(grab: boolean): Promise<void>;
  setCursorVisible(visible: boolean): Promise<void>;
  setCursorIcon(icon: string): Promise<void>;
  setCursorPosition(position: LogicalPosition | PhysicalPosition): Promise<void>;
  setIgnoreCursorEvents(ignore: boolean): Promise<void>;
  startDragging(): Promise<void>;

  onResized(handler: EventCallback<PhysicalSize>): Promise<UnlistenFn>;
  onMoved(handler: EventCallback<PhysicalPosition>): Promise<UnlistenFn>;
  /** Listening keeps the window open; unless the handler calls `preventDefault`, `close` follows. */
  onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<UnlistenFn>;
  onFocusChanged(handler: EventCallback<boolean>): Promise<UnlistenFn>;
  onScaleChanged(handler: EventCallback<ScaleFactorChanged>): Promise<UnlistenFn>;
  onMenuClicked(handler: EventCallback<string>): Promise<UnlistenFn>;
  onFileDropEvent(handler: EventCallback<FileDropEvent>): Promise<UnlistenFn>;
  onThemeChanged(handler: EventCallback<Theme>): Promise<UnlistenFn>;
}

export interface WindowNamespace {
  readonly WebviewWindow: typeof WebviewWindow;
  getCurrent(): WebviewWindow;
  getAll(): WebviewWindow[];
  /** The current window; "main" when the page runs without the shell's metadata. */
  readonly appWindow: WebviewWindow;
  currentMonitor(): Promise<Monitor | null>;
  primaryMonitor(): Promise<Monitor | null>;
  availableMonitors(): Promise<Monitor[]>;
  readonly LogicalSize: typeof LogicalSize;
  readonly PhysicalSize: typeof PhysicalSize;
  readonly LogicalPosition: typeof LogicalPosition;
  readonly PhysicalPosition: typeof PhysicalPosition;
  readonly CloseRequestedEvent: typeof CloseRequestedEvent;
  readonly UserAttentionType: typeof UserAttentionType;
}

// ---- The object -------------------------------------------------------------------------

export interface HostApi {
  readonly app: AppNamespace;
  readonly cli: CliNamespace;
  readonly clipboard: ClipboardNamespace;
  readonly dialog: DialogNamespace;
  readonly event: EventNamespace;
  readonly fs: FsNamespace;
  readonly globalShortcut: GlobalShortcutNamespace;
  readonly http: HttpNamespace;
  readonly invoke: HostNamespace["invoke"];
  readonly notification: NotificationNamespace;
  readonly os: OsNamespace;
  readonly path: PathNamespace;
  readonly process: ProcessNamespace;
  readonly shell: ShellNamespace;
  readonly host: HostNamespace;
  readonly updater: UpdaterNamespace;
  readonly window: WindowNamespace;
  /** Added by the shell's core script, which runs after the page API script. */
  transformCallback: HostNamespace["transformCallback"];
  readonly __esModule: true;
}

declare global {
  interface Window {
    __HOST__: HostApi;
  }
}
