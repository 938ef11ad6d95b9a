// ---- http -----------------------------------------------------------------------------

const ResponseType = numericEnum(["JSON", "Text", "Binary"]);

// A form value is text, bytes, or a file given by path or bytes.
function formValue(value) {
  if (typeof value === "string") return value;
  if (value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value)) return toByteArray(value);
  const file = typeof value.file === "string" ? value.file : toByteArray(value.file);
  return { file, mime: value.mime, fileName: value.fileName };
}

class Body {
  constructor(type, payload) {
    this.type = type;
    this.payload = payload;
  }
  static form(data) {
    const form = {};
    const entries = data instanceof FormData ? data.entries() : Object.entries(data);
    for (const [key, value] of entries) form[key] = formValue(value);
    return new Body("Form", form);
  }
  static json(data) { return new Body("Json", data); }
  static text(value) { return new Body("Text", value); }
  static bytes(bytes) { return new Body("Bytes", toByteArray(bytes)); }
}

class Response {
  constructor(response) {
    this.url = response.url;
    this.status = response.status;
    this.ok = this.status >= 200 && this.status < 300;
    this.headers = response.headers;
    this.rawHeaders = response.rawHeaders;
    this.data = response.data;
  }
}

// Error bodies that are not JSON stay text; a successful one must be JSON or empty.
function parseJsonData(response) {
  try {
    response.data = JSON.parse(response.data);
  } catch (error) {
    if (response.ok && response.data === "") response.data = {};
    else if (response.ok) {
      throw new Error(`Failed to parse response \`${response.data}\` as JSON: ${error}; ` +
        "try setting the `responseType` option to `ResponseType.Text` or `ResponseType.Binary` " +
        "if the API does not return a JSON response.");
    }
  }
}

class Client {
  constructor(id) {
    this.id = id;
  }
  drop() {
    return invokeModule("Http", "dropClient", { client: this.id });
  }
  async request(options) {
    // JSON is fetched as text and parsed here, so an empty or failed body can be reported well.
    const asJson = !options.responseType || options.responseType === ResponseType.JSON;
    const sent = asJson ? { ...options, responseType: ResponseType.Text } : options;
    const response = new Response(await invokeModule("Http", "httpRequest", { client: this.id, options: sent }));
    if (asJson) parseJsonData(response);
    return response;
  }
  get(url, options) { return this.request({ method: "GET", url, ...options }); }
  post(url, body, options) { return this.request({ method: "POST", url, body, ...options }); }
  put(url, body, options) { return this.request({ method: "PUT", url, body, ...options }); }
  patch(url, options) { return this.request({ method: "PATCH", url, ...options }); }
  delete(url, options) { return this.request({ method: "DELETE", url, ...options }); }
}

function getClient(options) {
  return invokeModule("Http", "createClient", { options }).then((id) => new Client(id));
}

let sharedClient = null;

function fetch(url, options) {
  if (sharedClient === null) {
    sharedClient = getClient();
    sharedClient.catch(() => { sharedClient = null; }); // the next fetch tries again
  }
  return sharedClient.then((client) => client.request({ method: options?.method ?? "GET", url, ...options }));
}

const httpApi = namespaceOf({ getClient, fetch, Body, Client, Response, ResponseType });
