// The options of a choice among named records (commission rules, attribute templates).
export function NameOptions({
  items,
}: {
  items: readonly { id: string; name: string }[] | undefined;
}) {
  return (
    <>
      {(items ?? []).map((item) => (
        <option key={item.id} value={item.id}>
          {item.name}
        </option>
      ))}
    </>
  );
}
