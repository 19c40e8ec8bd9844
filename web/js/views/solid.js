// The blade in three dimensions: its surface through the sections, its two neighbours, and
// the section lines; orbit and zoom with the mouse. The library is loaded when the view is
// set up, so that the rest of the page works whatever becomes of it.

import { $ } from '../dom.js';
import { colour } from '../plot.js';
import { state } from '../model.js';
import { spanColourIndex } from './common.js';

let THREE = null, OrbitControls = null;

const three = {};
export async function setUp() {
  const box = $('three');
  try {
    THREE = await import('three');
    ({ OrbitControls } = await import('../../vendor/OrbitControls.js'));
    three.renderer = new THREE.WebGLRenderer({ antialias: true });
    // Multisampling on a software renderer costs more than the rest of the page together.
    const gl = three.renderer.getContext(), info = gl.getExtension('WEBGL_debug_renderer_info');
    if (info && /SwiftShader|llvmpipe|software/i.test(gl.getParameter(info.UNMASKED_RENDERER_WEBGL))) {
      three.renderer.dispose();
      three.renderer = new THREE.WebGLRenderer({ antialias: false });
    }
  } catch (e) {
    box.textContent = `3-D view unavailable: ${e.message}`;
    return;
  }
  three.renderer.setPixelRatio(window.devicePixelRatio || 1);
  box.append(three.renderer.domElement);
  three.scene = new THREE.Scene();
  three.scene.background = new THREE.Color('#ffffff');
  three.camera = new THREE.PerspectiveCamera(35, 1, 0.1, 1e6);
  three.camera.up.set(0, 0, 1);
  three.controls = new OrbitControls(three.camera, three.renderer.domElement);
  three.controls.addEventListener('change', () => render());
  three.scene.add(new THREE.AmbientLight('#ffffff', 0.6));
  const light = new THREE.DirectionalLight('#ffffff', 1.6);
  light.position.set(1, -1, 2);
  three.scene.add(light);
  three.group = new THREE.Group();
  three.scene.add(three.group);
  three.blade = new THREE.MeshStandardMaterial({ color: '#c8504a', side: THREE.DoubleSide, roughness: 0.6 });
  three.neighbour = new THREE.MeshStandardMaterial({ color: '#9aa4b0', side: THREE.DoubleSide, roughness: 0.6 });
  // The hub and shroud, see-through, so that the blade stays in sight behind them.
  three.wall = new THREE.MeshStandardMaterial({ color: '#7f9fbf', side: THREE.DoubleSide, transparent: true,
    opacity: 0.22, depthWrite: false, roughness: 0.9 });
  three.lines = new Map();
}

export function draw(fit) {
  if (!three.renderer) return;
  const b = state.blade, box = $('three');
  three.renderer.setSize(box.clientWidth || 300, box.clientHeight || 200, false);
  three.camera.aspect = (box.clientWidth || 300) / (box.clientHeight || 200);
  three.camera.updateProjectionMatrix();
  for (const c of [...three.group.children]) { c.geometry?.dispose(); three.group.remove(c); }
  const lineMaterial = (c) => {
    if (!three.lines.has(c)) three.lines.set(c, new THREE.LineBasicMaterial({ color: c }));
    return three.lines.get(c);
  };
  const sections = b.sections, n = sections[0].x.length;
  if (!sections.every((s) => s.x.length === n)) return;
  const positions = new Float32Array(sections.length * n * 3);
  sections.forEach((s, k) => {
    for (let i = 0; i < n; ++i) positions.set([s.x[i], s.y[i], s.z[i]], (k * n + i) * 3);
  });
  const index = [];
  for (let k = 0; k + 1 < sections.length; ++k)
    for (let i = 0; i < n; ++i) {
      const a = k * n + i, bb = k * n + (i + 1) % n, c = a + n, d = bb + n;
      index.push(a, bb, d, a, d, c);
    }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setIndex(index);
  geometry.computeVertexNormals();
  const pitch = 2 * Math.PI / b.count;
  for (const [turn, material] of [[0, three.blade], [-pitch, three.neighbour], [pitch, three.neighbour]]) {
    const mesh = new THREE.Mesh(geometry, material);
    mesh.rotation.z = turn;
    three.group.add(mesh);
  }
  // The hub and shroud as surfaces of revolution over the blade and its two neighbours.
  let lo = Infinity, hi = -Infinity;
  for (const s of sections)
    for (let i = 0; i < n; ++i) {
      const t = Math.atan2(s.y[i], s.x[i]);
      lo = Math.min(lo, t);
      hi = Math.max(hi, t);
    }
  for (const name of ['hub', 'shroud']) {
    const wall = revolved(b[name].z, b[name].r, lo - 1.5 * pitch, hi + 1.5 * pitch);
    wall.name = name;
    three.group.add(wall);
  }
  // The axis, along +Z through the contours' length.
  const z0 = Math.min(...b.hub.z, ...b.shroud.z), z1 = Math.max(...b.hub.z, ...b.shroud.z);
  const axis = new THREE.ArrowHelper(new THREE.Vector3(0, 0, 1), new THREE.Vector3(0, 0, z0),
    1.15 * (z1 - z0 || 1), '#444444');
  axis.name = 'axis';
  three.group.add(axis);
  sections.forEach((s, k) => {
    const points = [];
    for (let i = 0; i <= n; ++i) points.push(new THREE.Vector3(s.x[i % n], s.y[i % n], s.z[i % n]));
    const ci = spanColourIndex(s.span);
    const line = new THREE.Line(new THREE.BufferGeometry().setFromPoints(points),
      lineMaterial(ci === state.hot && ci >= 0 ? '#000000' : colour(ci)));
    three.group.add(line);
  });
  if (fit || !three.fitted) {
    // Framed on the blades alone (the walls run far up- and downstream).
    const bounds = new THREE.Box3();
    for (const c of three.group.children) if (c.isMesh && c.material !== three.wall) bounds.expandByObject(c);
    const centre = bounds.getCenter(new THREE.Vector3());
    const size = bounds.getSize(new THREE.Vector3()).length();
    three.controls.target.copy(centre);
    if (radial(b)) {
      // A radial impeller from its eye: on the axis upstream, a little to the side.
      three.camera.position.set(centre.x * 0.2, centre.y * 0.2, bounds.min.z - 1.3 * size);
    } else {
      // From outside the blade's radius, a little along the axis, so that the surfaces face the eye.
      const out = new THREE.Vector3(centre.x, centre.y, 0).normalize();
      three.camera.position.copy(centre).add(out.multiplyScalar(1.1 * size)).add(new THREE.Vector3(0, 0, 0.6 * size));
    }
    three.camera.near = size / 100;
    three.camera.far = size * 100;
    three.camera.updateProjectionMatrix();
    three.controls.update();
    three.fitted = true;
  }
  render();
}

// A surface of revolution of a contour (Z, R) between two angles.
function revolved(z, r, from, to) {
  const m = 48, n = z.length, positions = new Float32Array((m + 1) * n * 3), index = [];
  for (let j = 0; j <= m; ++j) {
    const t = from + (to - from) * j / m, c = Math.cos(t), s = Math.sin(t);
    for (let i = 0; i < n; ++i) positions.set([r[i] * c, r[i] * s, z[i]], (j * n + i) * 3);
  }
  for (let j = 0; j < m; ++j)
    for (let i = 0; i + 1 < n; ++i) {
      const a = j * n + i, bb = a + 1, c = a + n, d = c + 1;
      index.push(a, bb, d, a, d, c);
    }
  const geometry = new THREE.BufferGeometry();
  geometry.setAttribute('position', new THREE.BufferAttribute(positions, 3));
  geometry.setIndex(index);
  geometry.computeVertexNormals();
  return new THREE.Mesh(geometry, three.wall);
}

// A radial impeller: its trailing edge lies half as far again from the axis as its leading
// edge, on the mean of the spans.
function radial(b) {
  const mean = (end) => b.sections.reduce((sum, s) => sum + s[end][1], 0) / b.sections.length;
  return mean('te') > 1.5 * mean('le');
}

// What the view holds, by name (the hub, the shroud, the axis), and where its camera is, for
// the browser tests.
export function parts() { return three.group ? three.group.children.map((c) => c.name).filter(Boolean) : []; }
export function camera() {
  if (!three.camera) return null;
  const { x, y, z } = three.camera.position, t = three.controls.target;
  return { position: [x, y, z], target: [t.x, t.y, t.z] };
}

function render() { if (three.renderer) three.renderer.render(three.scene, three.camera); }

