// Tells the page's console why its message was no request.
console.error(__TEMPLATE_text__)
