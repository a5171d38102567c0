// The game's undo: each move on the table is one step of `game.undoStack`, recorded as the
// pieces that changed since the state before it.

import { snapshot } from '../core/undo.js';
import { reopenUsed } from '../core/holders.js';

/**
 * Runs `change(state)` as one undo step; returns what it returned and whether anything changed
 * (nothing recorded then).
 */
export function asOneStep(game, change) {
  const before = snapshot(game.state);
  const result = change(game.state);
  return { result, changed: game.undoStack.record(before, game.state) };
}

/** Puts every piece of a move under way back exactly where it was in `before`. */
export function putBack(game, before) {
  // recording and undoing the move puts every piece back exactly
  if (game.undoStack.record(before, game.state)) game.undoStack.undo(game.state);
}

/** Takes back the last move; false when there is none (or a move is under way). */
export function undoLastMove(game) {
  if (game.finished || game.paused || game.drag || game.held) return false;
  const moved = game.undoStack.undo(game.state);
  if (!moved) return false;
  reopenUsed(game.state);
  game.view.syncAll();
  game.updateVisibility();
  if (game.selected >= 0 && !game.groupAlive(game.selected)) game.select(-1);
  game.setSelection(game.sel);
  game.hooks.onHolders?.();
  game.hooks.onChange?.();
  return true;
}
