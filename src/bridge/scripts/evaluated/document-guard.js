// Runs the shell's script only in the document whose secret token is given: the check
// runs in the page, together with the script, so a document that has replaced the
// intended one in the meantime never runs it.
if (window.__HOST_DOCUMENT__ && window.__HOST_DOCUMENT__(__TEMPLATE_token__)) {
__TEMPLATE_script__
}
