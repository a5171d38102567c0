// Which piece a press on the table takes. Polygons are the pieces' unturned
// outlines relative to their cell corner (cut.js pathToPolygon).

import { pointInPolygon } from './cut.js';
import { outlineReach, turn } from './board.js';

/** Distance from (x, y) to the outline of a polygon. */
export function distanceToPolygon(poly, x, y) {
  let best = Infinity;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const [ax, ay] = poly[j];
    const [bx, by] = poly[i];
    const dx = bx - ax;
    const dy = by - ay;
    const len2 = dx * dx + dy * dy;
    const t = len2 > 0 ? Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / len2)) : 0;
    best = Math.min(best, Math.hypot(x - ax - t * dx, y - ay - t * dy));
  }
  return best;
}

/**
 * The piece under the world point (wx, wy): the top-most visible one whose
 * outline holds it (pieces on the board lie below every loose one). When
 * none does, the nearest visible loose piece within `reach` world units, so
 * a press in the narrow gap between small pieces still takes one.
 * Returns the piece index or -1.
 */
export function pickPiece(state, polys, wx, wy, { visible = () => true, reach = 0 } = {}) {
  const { pw, ph, pieces } = state;
  const m = outlineReach(state) + reach;
  let best = -1;
  let bestKey = -Infinity;
  let near = -1;
  let nearDist = Infinity;
  let nearZ = -Infinity;
  for (let i = 0; i < pieces.length; i++) {
    const p = pieces[i];
    // the point in the piece's own, unturned cell: turned back about the cell centre
    const [ux, uy] = turn(wx - p.x - pw / 2, wy - p.y - ph / 2, -(p.r || 0));
    const lx = ux + pw / 2;
    const ly = uy + ph / 2;
    if (lx < -m || ly < -m || lx > pw + m || ly > ph + m) continue;
    if (!visible(i)) continue;
    const key = p.placed ? -1 : p.z;
    if (pointInPolygon(polys[i], lx, ly)) {
      if (key > bestKey) {
        best = i;
        bestKey = key;
      }
    } else if (best < 0 && reach > 0 && !p.placed) {
      const d = distanceToPolygon(polys[i], lx, ly);
      if (d <= reach && (d < nearDist - 1e-9 || (Math.abs(d - nearDist) <= 1e-9 && p.z > nearZ))) {
        near = i;
        nearDist = d;
        nearZ = p.z;
      }
    }
  }
  return best >= 0 ? best : near;
}
