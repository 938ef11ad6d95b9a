// ---- path -----------------------------------------------------------------------------

const resolvePath = (path, directory) => invokeModule("Path", "resolvePath", { path, directory });

const directoryOf = {
  appDir: "AppConfig", appConfigDir: "AppConfig", appDataDir: "AppData", appLocalDataDir: "AppLocalData",
  appCacheDir: "AppCache", appLogDir: "AppLog", logDir: "AppLog", audioDir: "Audio", cacheDir: "Cache",
  configDir: "Config", dataDir: "Data", localDataDir: "LocalData", desktopDir: "Desktop",
  documentDir: "Document", downloadDir: "Download", executableDir: "Executable", fontDir: "Font",
  homeDir: "Home", pictureDir: "Picture", publicDir: "Public", runtimeDir: "Runtime",
  templateDir: "Template", videoDir: "Video", resourceDir: "Resource",
};
const directoryMembers = Object.fromEntries(Object.entries(directoryOf).map(
  ([member, directory]) => [member, () => resolvePath("", BaseDirectory[directory])]));

const pathApi = namespaceOf({
  BaseDirectory,
  Dir: BaseDirectory,
  sep: onWindows ? "\\" : "/",
  delimiter: onWindows ? ";" : ":",
  ...directoryMembers,
  resolveResource: (resourcePath) => resolvePath(resourcePath, BaseDirectory.Resource),
  resolve: (...paths) => invokeModule("Path", "resolve", { paths }),
  join: (...paths) => invokeModule("Path", "join", { paths }),
  normalize: (path) => invokeModule("Path", "normalize", { path }),
  dirname: (path) => invokeModule("Path", "dirname", { path }),
  extname: (path) => invokeModule("Path", "extname", { path }),
  basename: (path, ext) => invokeModule("Path", "basename", { path, ext }),
  isAbsolute: (path) => invokeModule("Path", "isAbsolute", { path }),
});
