// The console-capture script, installed at document start in self-test runs only. It reports
// the page's console output, uncaught errors and unhandled rejections as self-test "log"
// messages with `console` true, and must never change how the page behaves: every failure of
// its own is swallowed, and the console methods keep their arguments and return values.
#include "selftest/SelfTest.h"

namespace pomelyn {

const char* const SelfTest::consoleScript = R"JS((function () {
  'use strict';
  try {
    var win = window;
    var handler = win.webkit && win.webkit.messageHandlers && win.webkit.messageHandlers.pomelyn;
    if (!handler || typeof handler.postMessage !== 'function') return;
    // Taken now, before any page script can replace them.
    var postMessage = handler.postMessage;
    var ErrorType = win.Error;
    var stringify = win.JSON.stringify;
    var console = win.console;
    var limit = 20000;

    var describe = function (value) {
      try {
        if (value instanceof ErrorType) {
          var text = value.name + ': ' + value.message;
          if (value.stack) {
            var lines = String(value.stack).split('\n');
            var first = '';
            for (var i = 0; i < lines.length && i < 4; i++) first += (i ? ' | ' : '') + lines[i];
            text += ' | ' + first;
          }
          return text;
        }
        if (typeof value === 'string') return value;
        var json = stringify(value);
        return typeof json === 'string' ? json : String(value);
      } catch (e) {
        return String(value);
      }
    };

    var post = function (tag, args) {
      try {
        var text = '';
        for (var i = 0; i < args.length; i++) text += (i ? ' ' : '') + describe(args[i]);
        if (tag === 'console.log' && text.slice(0, 10) === '[selftest]' &&
            text.slice(0, 16) !== '[selftest] done ') {
          return;
        }
        if (text.length > limit) text = text.slice(0, limit) + ' ...';
        var sent = postMessage.call(handler, {
          action: 'selftest', kind: 'log', console: true, text: tag + ': ' + text
        });
        if (sent && typeof sent.then === 'function') sent.then(undefined, function () {});
      } catch (e) {
      }
    };

    ['log', 'info', 'warn', 'error'].forEach(function (method) {
      var original = console[method];
      if (typeof original !== 'function') return;
      console[method] = function () {
        post('console.' + method, arguments);
        return original.apply(console, arguments);
      };
    });

    win.addEventListener('error', function (event) {
      try {
        var text = (event && event.message) || 'error';
        if (event && event.filename) {
          text += ' at ' + event.filename + ':' + event.lineno + ':' + event.colno;
        }
        post('uncaught error', [text]);
      } catch (e) {
      }
    });

    win.addEventListener('unhandledrejection', function (event) {
      try {
        post('unhandled rejection', [event ? event.reason : undefined]);
      } catch (e) {
      }
    });
  } catch (e) {
  }
})();
)JS";

}  // namespace pomelyn
