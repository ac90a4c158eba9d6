// Data addresses inside a model, as the loader gets them. three.js's loader takes an address for a
// data address only when it holds no line break (its pattern's "." stops at one), and fetches any
// other as a file beside the model: base64 wrapped over several lines, which the model check decodes
// as the engine does, reached the scheme as "user/data:image/png;base64,…" and the texture was
// silently missing. The URL parser drops tabs and line breaks anywhere in an address and trims
// spaces and control characters from its ends before the data address is decoded, so doing the same
// here first hands the engine the same bytes; U+2028 and U+2029, which the pattern also stops at,
// are percent-encoded, as the parser would encode them.
export function loaderDataAddress(uri) {
  if (typeof uri !== 'string' || !/^data:/i.test(uri)) return uri;
  return uri
    .replace(/[\t\n\r]/g, '')
    .replace(/[\u0000-\u0020]+$/, '')
    .replace(/[\u2028\u2029]/g, (c) => encodeURIComponent(c));
}

// A loader plugin that rewrites the model's image and buffer addresses before anything is loaded.
export class DataAddressPlugin {
  constructor(parser) {
    this.parser = parser;
    this.name = 'kanvel_data_addresses';
  }

  beforeRoot() {
    const json = this.parser.json;
    for (const list of [json.images, json.buffers]) {
      for (const entry of Array.isArray(list) ? list : []) {
        if (entry && typeof entry === 'object' && typeof entry.uri === 'string') entry.uri = loaderDataAddress(entry.uri);
      }
    }
    return null;
  }
}
