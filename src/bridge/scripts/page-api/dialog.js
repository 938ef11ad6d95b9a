// ---- dialog ---------------------------------------------------------------------------

// A string in place of the options is the title.
function dialogFields(message, options, buttonLabels) {
  const opts = typeof options === "string" ? { title: options } : options ?? {};
  return { message: message.toString(), title: opts.title?.toString(), type: opts.type, ...buttonLabels(opts) };
}

function pickerOptions(options) {
  return typeof options === "object" ? Object.freeze(options) : options;
}

const dialogApi = namespaceOf({
  open: (options = {}) => invokeModule("Dialog", "openDialog", { options: pickerOptions(options) }),
  save: (options = {}) => invokeModule("Dialog", "saveDialog", { options: pickerOptions(options) }),
  message: (message, options) =>
    invokeModule("Dialog", "messageDialog", dialogFields(message, options, (opts) => ({
      buttonLabel: opts.okLabel?.toString(),
    }))),
  ask: (message, options) =>
    invokeModule("Dialog", "askDialog", dialogFields(message, options, (opts) => ({
      buttonLabels: [opts.okLabel?.toString() ?? "Yes", opts.cancelLabel?.toString() ?? "No"],
    }))),
  confirm: (message, options) =>
    invokeModule("Dialog", "confirmDialog", dialogFields(message, options, (opts) => ({
      buttonLabels: [opts.okLabel?.toString() ?? "Ok", opts.cancelLabel?.toString() ?? "Cancel"],
    }))),
});
