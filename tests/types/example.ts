// A console page's use of every namespace of `window.__HOST__`, compiled (not run) to
// check that the declarations describe the object as pages use it.
import type {
  ChildProcess, Event, FileDropEvent, Monitor, PhysicalSize, Response, UnlistenFn, UpdateResult,
} from "../../src/bridge/types/kestav-host";

const host = window.__HOST__;

export async function showVersions(): Promise<string> {
  const [name, version, hostVersion] = await Promise.all([
    host.app.getName(), host.app.getVersion(), host.app.getHostVersion()]);
  await host.app.show().catch(() => host.app.hide());
  return `${name} ${version} (${hostVersion})`;
}

export async function askBeforeLeaving(): Promise<boolean> {
  await host.dialog.message("Saved", { title: "Console", type: "info", okLabel: "OK" });
  const picked: unknown = await host.dialog.open({ multiple: false });
  await host.dialog.save();
  const sure = await host.dialog.confirm("Discard changes?", "Console");
  return sure && (await host.dialog.ask("Leave the page?", { okLabel: "Leave", cancelLabel: "Stay" })) && picked !== null;
}

export async function followStatus(onError: (text: string) => void): Promise<UnlistenFn> {
  const { HostEvent } = host.event;
  await host.event.emit(HostEvent.CHECK_UPDATE);
  await host.event.once<null>("console-ready", (event: Event<null>) => console.log(event.windowLabel, event.id));
  return host.event.listen<{ status: string; error: string | null }>(HostEvent.STATUS_UPDATE, (event) => {
    if (event.payload.error !== null) onError(event.payload.error);
  });
}

export async function updateNow(): Promise<void> {
  const stop = await host.updater.onUpdaterEvent(({ status, error }) => console.log(status, error));
  const result: UpdateResult = await host.updater.checkUpdate();
  if (result.shouldUpdate) await host.updater.installUpdate();
  await stop();
}

export async function windowFacts(): Promise<number> {
  const { appWindow, getCurrent, getAll, WebviewWindow, LogicalSize, PhysicalPosition, UserAttentionType } = host.window;
  const size: PhysicalSize = await getCurrent().innerSize();
  const logical = size.toLogical(await appWindow.scaleFactor());
  const monitors: Monitor[] = await host.window.availableMonitors();
  const primary = await host.window.primaryMonitor();
  await appWindow.setSize(new LogicalSize(logical.width, logical.height));
  await appWindow.setMinSize(null);
  await appWindow.setPosition(new PhysicalPosition(0, 0));
  await appWindow.requestUserAttention(UserAttentionType.Informational);
  await appWindow.setTitle(await appWindow.title());
  const stops = await Promise.all([
    appWindow.onResized(({ payload }) => console.log(payload.width, payload.height)),
    appWindow.onCloseRequested(async (event) => { if (!(await host.dialog.ask("Close?"))) event.preventDefault(); }),
    appWindow.onFocusChanged(({ payload: focused }) => console.log(focused)),
    appWindow.onFileDropEvent(({ payload }: Event<FileDropEvent>) => console.log(payload.type === "cancel" ? [] : payload.paths)),
    appWindow.onThemeChanged(({ payload }) => document.body.classList.toggle("dark", payload === "dark")),
  ]);
  const other = new WebviewWindow("report", { url: "/admin/report" });
  await other.once<string>("host://error", (event) => console.warn(event.payload));
  stops.forEach((stop) => void stop());
  return getAll().length + monitors.length + (primary?.scaleFactor ?? 1) + (WebviewWindow.getByLabel("main") ? 1 : 0);
}

export async function files(): Promise<Uint8Array> {
  const { BaseDirectory } = host.fs;
  const dir = await host.path.appDataDir();
  const file = await host.path.join(dir, "notes.txt");
  await host.fs.writeTextFile({ path: file, contents: "hello" }, { dir: BaseDirectory.AppData });
  await host.fs.writeBinaryFile("raw.bin", new Uint8Array([1, 2]), { dir: host.path.BaseDirectory.AppCache });
  await host.fs.copyFile(file, "copy.txt");
  await host.fs.renameFile("copy.txt", "moved.txt");
  if (await host.fs.exists("moved.txt")) await host.fs.removeFile("moved.txt");
  console.log(await host.fs.readTextFile(file), await host.path.basename(file, ".txt"), host.path.sep, host.os.EOL);
  return host.fs.readBinaryFile("raw.bin", { dir: host.fs.Dir.AppCache });
}

export async function network(): Promise<number> {
  const { Body, ResponseType } = host.http;
  const client = await host.http.getClient({ maxRedirections: 3 });
  const posted: Response<{ id: number }> = await client.post("https://example.invalid/items", Body.json({ name: "x" }));
  const text = await client.get<string>("https://example.invalid/", { responseType: ResponseType.Text });
  await client.drop();
  const fetched = await host.http.fetch<unknown>("https://example.invalid/", { method: "GET" });
  return posted.data.id + text.data.length + fetched.status;
}

export async function processes(): Promise<ChildProcess> {
  const command = new host.shell.Command("git", ["status"], { cwd: "/tmp" });
  command.on("close", (payload: { code: number | null }) => console.log(payload.code));
  command.stdout.on("data", (line: string) => console.log(line));
  const child = await host.shell.Command.sidecar("helper").spawn();
  await child.write("input\n");
  await child.kill();
  await host.shell.open("https://example.invalid/help");
  return command.execute();
}

export async function everythingElse(): Promise<void> {
  await host.clipboard.writeText(await host.os.platform());
  console.log(await host.clipboard.readText(), await host.os.arch(), await host.os.tempdir(), await host.cli.getMatches());
  await host.globalShortcut.register("CmdOrCtrl+K", (shortcut) => console.log(shortcut));
  if (await host.globalShortcut.isRegistered("CmdOrCtrl+K")) await host.globalShortcut.unregisterAll();
  if (!(await host.notification.isPermissionGranted())) await host.notification.requestPermission();
  host.notification.sendNotification({ title: "Done", body: "Export finished" });
  const id = host.host.transformCallback<string>((text) => console.log(text), true);
  const greeting = await host.invoke<string>("greet", { name: String(id) });
  console.log(greeting, host.host.convertFileSrc("/tmp/a.png"), host.__esModule);
  await host.process.relaunch().catch(() => host.process.exit(1));
}
