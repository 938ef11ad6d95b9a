// Hands one event to the page's delivery function (event-delivery.js), if it is there.
(function () { const fn = window[__TEMPLATE_fn__]; fn && fn({event: __TEMPLATE_event__, windowLabel: __TEMPLATE_label__, payload: __TEMPLATE_payload__}) })()
