// Stores a finding through the real bridge, as JSON text under `key`.
function post(message) {
  return window.webkit.messageHandlers.pomelyn.postMessage(message);
}
function report(key, value) {
  return post({action: 'store', op: 'set', key, value: JSON.stringify(value)});
}
