// What the avatar stands before: the default gradient, a colour (transparent included) or an image
// the host names, and whether the frames it gives are opaque.
import * as THREE from 'three';

const DEFAULT_BACKGROUND = [0x3a4660, 0x181c26];  // top, bottom

// The default backdrop, a vertical gradient, drawn from its vertices' colours: a texture sampled over
// every pixel of a 1080p frame cost a software renderer more than the avatar did. The rows sit where
// the centres of a two-texel texture would (a quarter and three quarters up), so it is flat below and
// above them and blends in linear light between, as such a texture looked.
function gradientBackdrop([top, bottom]) {
  const rows = [[-1, bottom], [-0.5, bottom], [0.5, top], [1, top]];
  const positions = [];
  const shades = [];
  for (const [y, hex] of rows) {
    const c = new THREE.Color().setHex(hex);  // sRGB in, linear out
    positions.push(-1, y, 0, 1, y, 0);
    shades.push(c.r, c.g, c.b, c.r, c.g, c.b);
  }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.Float32BufferAttribute(positions, 3));
  geometry.setAttribute('shade', new THREE.Float32BufferAttribute(shades, 3));
  geometry.setIndex([0, 1, 3, 0, 3, 2, 2, 3, 5, 2, 5, 4, 4, 5, 7, 4, 7, 6]);
  const material = new THREE.ShaderMaterial({
    vertexShader: 'attribute vec3 shade; varying vec3 vShade; void main() { vShade = shade; gl_Position = vec4(position.xy, 1.0, 1.0); }',
    fragmentShader: 'varying vec3 vShade; void main() { gl_FragColor = linearToOutputTexel(vec4(vShade, 1.0)); }',
    depthTest: false, depthWrite: false,
  });
  const mesh = new THREE.Mesh(geometry, material);
  mesh.frustumCulled = false;
  mesh.renderOrder = -Infinity;  // before everything else, as a background is
  return mesh;
}

export function parseColor(text) {
  const m = /^#?([0-9a-f]{6})([0-9a-f]{2})?$/i.exec(String(text || '').trim());
  if (!m) return { color: new THREE.Color(0x1e1e1e), alpha: 1 };
  return { color: new THREE.Color(`#${m[1]}`), alpha: m[2] ? parseInt(m[2], 16) / 255 : 1 };
}

// Only an opaque background makes an opaque frame (what the avatar draws over it blends to alpha 1).
export function backgroundIsOpaque({ mode, color }) {
  if (mode === 'default') return true;
  if (mode === 'color') return parseColor(color).alpha >= 1;
  return false;
}

export class Backdrop {
  // aspect(): the aspect of the picture being drawn, when a late image is fitted to it.
  constructor({ scene, renderer, canvas, aspect }) {
    this.scene = scene;
    this.renderer = renderer;
    this.canvas = canvas;
    this.aspect = aspect;
    this.texture = null;
    this.imageAspect = 1;
    this.background = { mode: 'default' };
    this.gradient = gradientBackdrop(DEFAULT_BACKGROUND);
    scene.add(this.gradient);
  }

  // Covers the view with the image the way CSS "cover" would, for the aspect being drawn.
  fit(aspect) {
    const texture = this.texture;
    if (!texture) return;
    const ratio = aspect / this.imageAspect;
    texture.matrixAutoUpdate = true;
    if (ratio > 1) { texture.repeat.set(1, 1 / ratio); texture.offset.set(0, (1 - 1 / ratio) / 2); } else { texture.repeat.set(ratio, 1); texture.offset.set((1 - ratio) / 2, 0); }
  }

  get opaque() { return backgroundIsOpaque(this.background); }

  // background: { mode: 'default' | 'transparent' | 'color' | 'image', color, url }.
  apply(background) {
    this.background = background;
    const { mode, color, url } = background;
    const { scene, renderer, gradient } = this;
    this.canvas.style.background = 'transparent';
    if (mode === 'transparent') {
      scene.background = null;
      gradient.visible = false;
      renderer.setClearColor(0x000000, 0);
    } else if (mode === 'color') {
      const c = parseColor(color);
      scene.background = null;
      gradient.visible = false;
      renderer.setClearColor(c.color, c.alpha);
    } else if (mode === 'image' && url) {
      renderer.setClearColor(0x000000, 1);
      const stillWanted = () => this.background.url === url && this.background.mode === 'image';
      new THREE.TextureLoader().load(url, (texture) => {
        if (!stillWanted()) { texture.dispose(); return; }
        texture.colorSpace = THREE.SRGBColorSpace;
        this.imageAspect = texture.image.width / Math.max(1, texture.image.height);
        if (this.texture) this.texture.dispose();
        this.texture = texture;
        scene.background = texture;
        gradient.visible = false;
        this.fit(this.aspect());
      }, undefined, () => { if (stillWanted()) gradient.visible = true; });
    } else {
      scene.background = null;
      gradient.visible = true;
      renderer.setClearColor(0x000000, 1);
    }
  }
}
