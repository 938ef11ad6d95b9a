// Core script: `__HOST_INVOKE__` (over the answer functions of answer-functions.js), the
// external-link opener, drag regions, and the page's Notification, alert and confirm, all
// routed to the shell.
(function () {
  'use strict';

  // ---- invoke --------------------------------------------------------------------------

  const { transformCallback, answeredRequest } = answerFunctions;

  if (window.__HOST__ === undefined) {
    Object.defineProperty(window, '__HOST__', { value: {}, writable: false });
  }
  window.__HOST__.transformCallback = transformCallback;

  // Requests made before `__HOST_IPC__` exists wait here, in order.
  const queued = [];
  let waiting = false;
  function sendWhenReady() {
    if ('__HOST_IPC__' in window) {
      waiting = false;
      for (const action of queued.splice(0)) action();
    } else {
      setTimeout(sendWhenReady, 50);
    }
  }

  window.__HOST_INVOKE__ = function (cmd, args = {}) {
    return answeredRequest(function (callback, error, reject) {
      if (typeof cmd === 'string') {
        args.cmd = cmd;
      } else if (typeof cmd === 'object') {
        args = cmd;
      } else {
        reject(new Error('Invalid argument type.'));
        return;
      }

      const action = function () {
        window.__HOST_IPC__({ ...args, callback: callback, error: error });
      };
      if (window.__HOST_IPC__) {
        action();
      } else {
        queued.push(action);
        if (!waiting) {
          waiting = true;
          sendWhenReady();
        }
      }
    });
  };

  function invokeModule(module, message) {
    return window.__HOST_INVOKE__('host', { __hostModule: module, message: message });
  }

  // ---- external links ------------------------------------------------------------------

  const LINK_PREFIXES = ['http://', 'https://', 'mailto:', 'tel:'];

  function openLinks(event) {
    let element = event.target;
    while (element != null) {
      if (element.matches && element.matches('a')) {
        const href = element.href;
        if (typeof href === 'string' && href !== '' && element.target === '_blank' &&
            LINK_PREFIXES.some(function (prefix) { return href.startsWith(prefix); })) {
          invokeModule('Shell', { cmd: 'open', path: href });
          event.preventDefault();
        }
        return;
      }
      element = element.parentElement;
    }
  }

  function installLinkOpener() {
    const body = document.querySelector('body');
    if (body) body.addEventListener('click', openLinks);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    installLinkOpener();
  } else {
    window.addEventListener('DOMContentLoaded', installLinkOpener, true);
  }

  // ---- drag regions --------------------------------------------------------------------

  document.addEventListener('mousedown', function (event) {
    const target = event.target;
    if (target && target.hasAttribute && target.hasAttribute('data-host-drag-region') && event.buttons === 1) {
      event.preventDefault();
      event.stopImmediatePropagation();
      const type = event.detail === 2 ? '__toggleMaximize' : 'startDragging';
      invokeModule('Window', { cmd: 'manage', data: { cmd: { type: type } } });
    }
  });

  // ---- notifications, alert, confirm -----------------------------------------------------

  let permission = 'default';

  function sendNotification(options) {
    if (typeof options === 'object') Object.freeze(options);
    return invokeModule('Notification', {
      cmd: 'notification',
      options: typeof options === 'string' ? { title: options } : options,
    });
  }

  window.Notification = function (title, options) {
    const settings = options || {};
    sendNotification(Object.assign(settings, { title: title }));
  };
  window.Notification.requestPermission = function () {
    return invokeModule('Notification', { cmd: 'requestNotificationPermission' }).then(function (answer) {
      permission = answer;
      return answer;
    });
  };
  Object.defineProperty(window.Notification, 'permission', {
    enumerable: true,
    get: function () { return permission; },
    set: function () { throw new Error('Readonly property'); },
  });

  if (permission === 'default') {
    invokeModule('Notification', { cmd: 'isNotificationPermissionGranted' }).then(function (granted) {
      permission = granted === null ? 'default' : granted ? 'granted' : 'denied';
    });
  }

  // The message as text; alert() and confirm() without one must not throw.
  function text(message) {
    if (message === undefined) return '';
    return message === null ? 'null' : message.toString();
  }

  window.alert = function (message) {
    invokeModule('Dialog', { cmd: 'messageDialog', message: text(message) });
  };

  window.confirm = function (message) {
    return invokeModule('Dialog', { cmd: 'confirmDialog', message: text(message) });
  };

  if (navigator.userAgent.includes('Mac')) {
    window.print = function () {
      return invokeModule('Window', { cmd: 'manage', data: { cmd: { type: 'print' } } });
    };
  }
})();
