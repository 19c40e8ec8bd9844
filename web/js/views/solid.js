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
  sections.forEach((s, k) => {
    const points = [];
    for (let i = 0; i <= n; ++i) points.push(new THREE.Vector3(s.x[i % n], s.y[i % n], s.z[i % n]));
    const ci = spanColourIndex(s.span);
    const line = new THREE.Line(new THREE.BufferGeometry().setFromPoints(points),
      lineMaterial(ci === state.hot && ci >= 0 ? '#000000' : colour(ci)));
    three.group.add(line);
  });
  if (fit || !three.fitted) {
    const bounds = new THREE.Box3().setFromObject(three.group), centre = bounds.getCenter(new THREE.Vector3());
    const size = bounds.getSize(new THREE.Vector3()).length();
    three.controls.target.copy(centre);
    // From outside the blade's radius, a little along the axis, so that the surfaces face the eye.
    const out = new THREE.Vector3(centre.x, centre.y, 0).normalize();
    three.camera.position.copy(centre).add(out.multiplyScalar(1.1 * size)).add(new THREE.Vector3(0, 0, 0.6 * size));
    three.camera.near = size / 100;
    three.camera.far = size * 100;
    three.camera.updateProjectionMatrix();
    three.controls.update();
    three.fitted = true;
  }
  render();
}

function render() { if (three.renderer) three.renderer.render(three.scene, three.camera); }

