// A page self-test driven by config.json: `mode` picks what the page does, so each test can
// make the page pass, fail, report only on the console, hang, or exercise the console capture.
(async () => {
  const handler = window.webkit.messageHandlers.pomelyn;
  const post = (message) => handler.postMessage(message);
  const selftest = (kind, fields) => post({action: 'selftest', kind, ...fields});
  const log = (text) => selftest('log', {text});
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  const config = await (await fetch('config.json')).json();
  await frames();

  switch (config.mode) {
    case 'pass': {
      await log('hello from the page');
      const named = await selftest('snap', {name: ' Board.PNG '});
      const fromText = await selftest('snap', {name: '', text: 'from text'});
      const unnamed = await selftest('snap', {});
      const unknown = await selftest('dance', {});
      await selftest('done', {result: {ok: true, steps: ['one'], replies: {named, fromText, unnamed,
                                                                            unknown},
                                       link: 'https://example.com/a/b', shell: 'mine'}});
      break;
    }
    case 'fail':
      await log('about to fail');
      await selftest('done', {result: {ok: false, errors: ['the board did not fill']}});
      break;
    case 'console':
      await log('only the console will tell');
      console.log('[selftest] done', {ok: true, via: 'console'});
      break;
    case 'hang':
      await log('waiting');
      break;
    case 'crash': {
      const loads = await post({action: 'store', op: 'get', key: 'loads'});
      if (loads === null) {
        await post({action: 'store', op: 'set', key: 'loads', value: '1'});
        await log('waiting for the kill');
      } else {
        await log('reloaded');
        await selftest('done', {result: {ok: true}});
      }
      break;
    }
    case 'capture': {
      const checks = {};
      await log('capture');
      console.log('[selftest] hidden');
      console.info('[selftest] shown');
      checks.logReturns = console.log('plain', 1, {a: 'b/c'}, [1, 2], undefined, null);
      console.warn('careful');
      const error = new Error('ten lines');
      error.stack = Array.from({length: 10}, (_, i) => `frame${i + 1}@x.js:${i + 1}:1`).join('\n');
      console.error('failed:', error);
      console.log('x'.repeat(20000));
      console.log('y'.repeat(20001));
      // Values whose conversion throws must neither reach the page nor stop the method.
      const hostile = {toJSON() { throw new Error('no json'); }, toString() { throw new Error('no'); }};
      try {
        console.log(hostile);
        checks.hostileThrew = false;
      } catch (e) {
        checks.hostileThrew = true;
      }
      checks.globals = ['post', 'describe', 'handler', 'limit', 'stringify', 'ErrorType']
                           .filter((name) => name in window);
      setTimeout(() => { throw new Error('thrown later'); }, 0);
      Promise.reject(new Error('rejected'));
      await sleep(500);
      console.log('last console line');
      await sleep(500);
      await selftest('done', {result: {ok: true, checks}});
      break;
    }
  }
})().catch((e) => window.webkit.messageHandlers.pomelyn.postMessage(
    {action: 'selftest', kind: 'log', text: 'page error: ' + e}));
