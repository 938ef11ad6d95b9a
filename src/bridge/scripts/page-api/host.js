// ---- host -----------------------------------------------------------------------------

function convertFileSrc(filePath, protocol = "asset") {
  const path = encodeURIComponent(filePath);
  return navigator.userAgent.includes("Windows")
    ? `https://${protocol}.localhost/${path}`
    : `${protocol}://localhost/${path}`;
}

const hostApi = namespaceOf({ transformCallback, invoke, convertFileSrc });
