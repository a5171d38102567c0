// What the board says to a screen reader: the words, and the descriptions of pieces and groups
// they are made of. Each line goes to the page's live region through `announce`.

import { groupMembers, placedCount } from '../core/board.js';
import { isEdgePiece } from '../core/cut.js';

/** What the board says; kept together so they are easy to find and translate. */
export const WORDS = {
  boardHelp: 'Tab or the arrow keys choose one, Enter picks it up, the arrow keys move it and Enter drops it. ' +
    'Shift+Enter adds it to the selection or takes it out; the keys 1 to 9 put the selection in a holder. Space pauses.',
  added: (n) => `Selected: ${n} ${n === 1 ? 'piece' : 'pieces'} in all.`,
  removed: (n) => (n ? `Taken out of the selection: ${n} ${n === 1 ? 'piece' : 'pieces'} left.` : 'Nothing selected.'),
  kept: (n, name) => `${n} ${n === 1 ? 'piece' : 'pieces'} put in ${name}.`,
  pickedSelection: (n) => `Picked up ${n} selected pieces. Arrow keys move them, Enter drops them, Escape puts them back.`,
};

/** Middle of a group's cells, in world units. */
export function groupCentre(state, g) {
  const members = groupMembers(state, g);
  let x = 0;
  let y = 0;
  for (const i of members) {
    x += state.pieces[i].x + state.pw / 2;
    y += state.pieces[i].y + state.ph / 2;
  }
  return { x: x / members.length, y: y / members.length };
}

/** Where a group lies, in words. */
export function where(state, g) {
  const c = groupCentre(state, g);
  const { boardW, boardH } = state;
  const onBoard = c.x >= 0 && c.x <= boardW && c.y >= 0 && c.y <= boardH;
  if (onBoard) return 'on the board';
  const v = c.y < 0 ? 'above' : c.y > boardH ? 'below' : '';
  const h = c.x < 0 ? 'left of' : c.x > boardW ? 'right of' : '';
  const side = v && h ? `${v} and ${h.replace(' of', '')} of` : v || h;
  return `in the tray ${side} the board`;
}

/** A group in words: its kind (corner, edge, group of n), its turn and where it lies. */
export function describe(state, g) {
  const members = groupMembers(state, g);
  const turned = state.pieces[members[0]].r || 0;
  const turn = turned ? `, turned ${turned * 90} degrees` : '';
  if (members.length > 1) {
    const edges = members.some((i) => isEdgePiece(state, i)) ? ', with edge pieces' : '';
    return `Group of ${members.length} pieces${edges}${turn}, ${where(state, g)}`;
  }
  const i = members[0];
  const { cols, rows } = state;
  const row = Math.floor(i / cols);
  const col = i % cols;
  const corner = (row === 0 || row === rows - 1) && (col === 0 || col === cols - 1);
  const kind = corner ? 'Corner piece' : isEdgePiece(state, i) ? 'Edge piece' : 'Piece';
  return `${kind}${turn}, ${where(state, g)}`;
}

/** What the board says when it takes the focus: `loose` groups left, `turns` when pieces turn. */
export function boardIntro(state, { finished, loose, turns }) {
  const n = state.pieces.length;
  if (finished) return `Puzzle board: all ${n} pieces are in place.`;
  const turnHelp = turns ? ' R turns it.' : '';
  return `Puzzle board: ${n} pieces, ${placedCount(state)} in place, ${loose} loose pieces or groups. ${WORDS.boardHelp}${turnHelp}`;
}

/** What a keyboard drop says: in place, joined, or where it was put down. */
export function dropped(state, result, g) {
  if (result.placed) return `In place. ${placedCount(state)} of ${state.pieces.length} pieces placed.`;
  if (result.joined) return `Joined. Group of ${groupMembers(state, result.group).length} pieces.`;
  return `Dropped, ${where(state, g)}.`;
}
