// ---- fs -------------------------------------------------------------------------------

const BaseDirectory = numericEnum([
  "Audio", "Cache", "Config", "Data", "LocalData", "Desktop", "Document", "Download", "Executable",
  "Font", "Home", "Picture", "Public", "Runtime", "Template", "Video", "Resource", "App", "Log",
  "Temp", "AppConfig", "AppData", "AppLocalData", "AppCache", "AppLog",
]);

// Writers take (path, contents, options) or ({path, contents}, options).
function writeRequest(file, contentsOrOptions, options, toBytes) {
  const [path, contents, opts] = typeof file === "object" && file !== null
    ? [file.path, file.contents, contentsOrOptions]
    : [file, contentsOrOptions, options];
  return invokeModule("Fs", "writeFile", { path, contents: toBytes(contents), options: opts ?? {} });
}

const textBytes = (text) => Array.from(new TextEncoder().encode(text));

function writeTextFile(file, contentsOrOptions, options) {
  return writeRequest(file, contentsOrOptions, options, textBytes);
}

const pathRequest = (cmd) => (path, options = {}) => invokeModule("Fs", cmd, { path, options });

const fsApi = namespaceOf({
  BaseDirectory,
  Dir: BaseDirectory,
  readTextFile: pathRequest("readTextFile"),
  readBinaryFile: (path, options = {}) =>
    invokeModule("Fs", "readFile", { path, options }).then((bytes) => Uint8Array.from(bytes)),
  writeTextFile,
  writeFile: writeTextFile,
  writeBinaryFile: (file, contentsOrOptions, options) =>
    writeRequest(file, contentsOrOptions, options, toByteArray),
  readDir: pathRequest("readDir"),
  createDir: pathRequest("createDir"),
  removeDir: pathRequest("removeDir"),
  removeFile: pathRequest("removeFile"),
  exists: pathRequest("exists"),
  copyFile: (source, destination, options = {}) =>
    invokeModule("Fs", "copyFile", { source, destination, options }),
  renameFile: (oldPath, newPath, options = {}) =>
    invokeModule("Fs", "renameFile", { oldPath, newPath, options }),
});
