// The server's API: every request the page makes goes through here.

// GET path, or POST body as JSON: { ok, json } (a body that is not JSON becomes an error).
export async function api(path, body) {
  const options = body === undefined ? {} : {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
  };
  const res = await fetch(path, options);
  let json = {};
  try { json = await res.json(); } catch { json = { error: `${res.status} ${res.statusText}` }; }
  return { ok: res.ok, json };
}

export const getDesign = () => api('api/design');
export const getBlade = () => api('api/blade');
export const getSchema = () => api('api/schema');
export const putDesign = (design) => api('api/design', { design });
export const save = () => api('api/save', {});
export const fileUrl = (name) => `api/files/${name}`;
