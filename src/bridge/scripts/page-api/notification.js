// ---- notification ---------------------------------------------------------------------

const notificationApi = namespaceOf({
  isPermissionGranted: async () => {
    const permission = window.Notification.permission;
    if (permission !== "default") return permission === "granted";
    return invokeModule("Notification", "isNotificationPermissionGranted");
  },
  requestPermission: () => window.Notification.requestPermission(),
  sendNotification: (options) => {
    if (typeof options === "string") new window.Notification(options);
    else new window.Notification(options.title, options);
  },
});
