// A receipt as it will print: its layout lines in a monospace block exactly the paper's width in
// characters, bold lines in bold, an empty line as one no-break space.
import { layoutReceipt, type ReceiptNode } from "./escpos";

export function ReceiptPreview({ nodes, width }: { nodes: ReceiptNode[]; width: number }) {
  const lines = layoutReceipt(nodes, width);
  return (
    <div
      data-testid="receipt-preview"
      dir="ltr"
      className="ferrovane-receipt-preview mx-auto whitespace-pre bg-white text-[11px] leading-[1.35] text-black"
      style={{ width: `${width}ch`, paddingBlock: 8 }}
    >
      {lines.map((line, i) => (
        <div key={i} style={{ fontWeight: line.bold ? 700 : undefined }}>
          {line.text === "" ? "\u00a0" : line.text}
        </div>
      ))}
    </div>
  );
}
