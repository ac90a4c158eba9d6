import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LoaderUtils } from 'three';
import { loaderDataAddress } from '../src/dataAddress.mjs';

const picture = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

// Every spelling the model check decodes reaches the engine as a data address, holding the same
// characters the URL parser would keep of it.
test('a data address in any spelling the check takes stays a data address for the loader', () => {
  const wrapped = picture.match(/.{1,16}/g).join('\r\n');
  const cases = [
    [`data:image/png;base64,${picture}`, `data:image/png;base64,${picture}`],
    [`data:image/png;base64,\n${wrapped}\n`, `data:image/png;base64,${picture}`],
    [`data:image/png; base64,\t${picture}  `, `data:image/png; base64,${picture}`],
    [`DATA:image/png;BASE64,${picture.slice(0, 20)}\n${picture.slice(20)}`, `DATA:image/png;BASE64,${picture}`],
    [`data:image/png;base64,${picture.slice(0, 8)} \u2028${picture.slice(8)}`, `data:image/png;base64,${picture.slice(0, 8)} %E2%80%A8${picture.slice(8)}`],
  ];
  for (const [written, expected] of cases) {
    const given = loaderDataAddress(written);
    assert.equal(given, expected, JSON.stringify(written));
    assert.equal(LoaderUtils.resolveURL(given, 'oculet-vrm://bundle/user/'), given, JSON.stringify(written));
  }
  // Unchanged, the loader took the wrapped one for a file beside the model.
  assert.equal(LoaderUtils.resolveURL(cases[1][0], 'oculet-vrm://bundle/user/'), `oculet-vrm://bundle/user/${cases[1][0]}`);
});

test('addresses that are no data address are left as they are', () => {
  for (const uri of ['textures/skin.png', ' data:image/png;base64,AAAA', 'https://example.com/a.png', '', 42, undefined]) {
    assert.equal(loaderDataAddress(uri), uri);
  }
});
