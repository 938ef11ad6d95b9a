// ---- Shared helpers -----------------------------------------------------------------

// Namespace members are enumerable, read-only getters, like the exports of a module.
function namespaceOf(members) {
  const namespace = {};
  for (const name of Object.keys(members)) {
    Object.defineProperty(namespace, name, { enumerable: true, get: () => members[name] });
  }
  return namespace;
}

// Numbered from 1, with the reverse mapping from number to name.
function numericEnum(names) {
  const enumeration = {};
  names.forEach((name, index) => {
    enumeration[(enumeration[name] = index + 1)] = name;
  });
  return enumeration;
}

// Bytes travel as JSON arrays of numbers.
function toByteArray(bytes) {
  return Array.from(bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : bytes);
}

const onWindows = navigator.appVersion.includes("Win");
