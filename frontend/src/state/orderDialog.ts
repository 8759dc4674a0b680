// Which order's dialog is open, for a dialog of the sales order's page.
//
// The order's editor starts afresh whenever the stored order's version moves
// (a sync that takes the server's version moves it as well). A dialog whose
// open state lived inside the editor would close then and lose what was typed
// into it, so the page keeps that state in a store of its own and mounts the
// dialog beside the editor.
import { create } from "zustand";

export interface OrderDialogState {
  orderId: string | null;
  /** The bill the dialog is for; none for the whole order. */
  bill: string | null;
  open: (orderId: string, bill?: string | null) => void;
  close: () => void;
}

export function createOrderDialog() {
  return create<OrderDialogState>((set) => ({
    orderId: null,
    bill: null,
    open: (orderId, bill) => set({ orderId, bill: bill?.trim() || null }),
    close: () => set({ orderId: null, bill: null }),
  }));
}
