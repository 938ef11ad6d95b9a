// Runs the shell's script only in a document of the given origin.
if (window.location.origin === __TEMPLATE_origin__) {
__TEMPLATE_script__
}
