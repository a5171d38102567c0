// The puzzle's menu actions, as the page's menu words call them through `Game`.

import { tidy as tidyBoard, gather as gatherBoard, findHint } from '../core/board.js';
import { asOneStep } from './undo.js';

/** Shows only the edge pieces (and what is placed or joined to an edge), or all; whether only edges show. */
export function toggleEdges(game) {
  game.edgesOnly = !game.edgesOnly;
  game.updateVisibility();
  return game.edgesOnly;
}

/** Lays the loose pieces the player sees out in the tray, as one undo step; how many moved. */
export function tidy(game) {
  if (game.paused) return 0;
  const { result: moved } = asOneStep(game, (state) => tidyBoard(state, (i) => game.visible(i)));
  game.view.syncAll();
  game.hooks.onChange?.();
  return moved.length;
}

/** Brings stray loose pieces back into the tray, as one undo step; how many moved. */
export function gather(game) {
  if (game.paused || game.finished) return 0;
  const { result: moved } = asOneStep(game, (state) => gatherBoard(state));
  game.view.syncAll();
  game.hooks.onChange?.();
  return moved.length;
}

/** Shows a piece and where it goes; a piece kept in a holder is shown there. */
export function hint(game) {
  const h = findHint(game.state);
  if (!h) return null;
  const p = game.state.pieces[h.piece];
  if (!p.h && !game.visible(h.piece)) {
    game.edgesOnly = false;
    game.updateVisibility();
  }
  if (p.h) game.hooks.showKept?.(h.piece);
  game.view.hint(h.piece, h.x, h.y, { kept: !!p.h });
  return h;
}

/** Shows or hides the picture in the tray; whether it shows. */
export function toggleGhost(game) {
  game.ghostOn = !game.ghostOn;
  game.view.setGhost(game.ghostOn);
  return game.ghostOn;
}
